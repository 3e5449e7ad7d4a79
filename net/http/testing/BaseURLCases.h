// How both HTTP managers resolve a path against their base URL: the cases their tests share.
#pragma once

namespace hntest {

struct BaseURLCase {
    const char* base;
    const char* relative;
    const char* resolved;
};

inline constexpr BaseURLCase kBaseURLCases[] = {
    {"http://h/v1", "items", "http://h/v1/items"},
    {"http://h/v1/", "items", "http://h/v1/items"},
    {"http://h", "items", "http://h/items"},
    {"http://h/v1", "https://other/x", "https://other/x"},
};

}  // namespace hntest
