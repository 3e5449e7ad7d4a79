/*
 * Walks a printf-style format once, copying plain text and rebuilding each conversion as a small
 * directive that snprintf prints with a single argument. A width or precision given as "*" is
 * written into the directive as digits, so snprintf has no extra argument to read. The length
 * modifier selects the type taken from the va_list; a wrong type would also upset the arguments
 * after it. The variadic functions only open and close their list around vformat.
 */
#include "base/text/Format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "base/core/Object.h"

namespace base {
namespace {

enum class Length { None, Char, Short, Long, LongLong, IntMax, Size, PtrDiff, LongDouble };

// Appends what snprintf makes of one conversion `directive` (a complete "%...c"
// with no "*") and its argument.
template <class T>
void appendOne(std::string& out, const char* directive, T value) {
    // Results of up to 127 characters fit here with their terminator; longer ones are printed a
    // second time, straight into out.
    char small[128];
    const int n = std::snprintf(small, sizeof small, directive, value);
    // snprintf reports an error this way, for instance for a wide character the locale can't
    // encode. Nothing is appended, but the argument has been used up.
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
        return;
    }
    // snprintf also writes a terminating zero, so out grows by n + 1 and is then cut back by one.
    // For n = 5000 it grows by 5001 and keeps 5000.
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) + 1);
    std::snprintf(out.data() + at, static_cast<size_t>(n) + 1, directive, value);
    out.resize(at + static_cast<size_t>(n));
}

// The list comes by reference so that what is taken here also advances the caller's list; the next
// conversion continues from there.
void appendSigned(std::string& out, const char* directive, Length length, va_list& args) {
    switch (length) {
        case Length::Long: appendOne(out, directive, va_arg(args, long)); break;
        case Length::LongLong: appendOne(out, directive, va_arg(args, long long)); break;
        case Length::IntMax: appendOne(out, directive, va_arg(args, intmax_t)); break;
        case Length::Size: appendOne(out, directive, va_arg(args, ptrdiff_t)); break;  // signed size_t
        case Length::PtrDiff: appendOne(out, directive, va_arg(args, ptrdiff_t)); break;
        // The "hh" or "h" still in the directive makes snprintf narrow the value: 300 with "%hhd"
        // prints 44, which is 300 - 256.
        default: appendOne(out, directive, va_arg(args, int)); break;  // char and short arrive promoted
    }
}

void appendUnsigned(std::string& out, const char* directive, Length length, va_list& args) {
    switch (length) {
        case Length::Long: appendOne(out, directive, va_arg(args, unsigned long)); break;
        case Length::LongLong: appendOne(out, directive, va_arg(args, unsigned long long)); break;
        case Length::IntMax: appendOne(out, directive, va_arg(args, uintmax_t)); break;
        case Length::Size: appendOne(out, directive, va_arg(args, size_t)); break;
        case Length::PtrDiff: appendOne(out, directive, va_arg(args, size_t)); break;
        default: appendOne(out, directive, va_arg(args, unsigned)); break;
    }
}

// A leading '0' counts as a flag, so "%05d" takes the 0 here and leaves 5 as the width.
bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\''; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Copies digits or a "*" (replaced by its int argument) from *p into directive.
void takeNumber(const char*& p, std::string& directive, va_list& args) {
    if (*p == '*') {
        ++p;
        // A width of -4 turns "%*d" into "%-4d", where the minus sign acts as the left-justify
        // flag.
        directive += std::to_string(va_arg(args, int));
        return;
    }
    while (isDigit(*p)) directive += *p++;
}

}  // namespace

// For "%-*d" with 3 and 2, directive grows from "%" to "%-" to "%-3"; the conversion letter
// completes "%-3d", and snprintf prints 2 as "2" and two spaces.
std::string vformat(const char* fmt, va_list args) {
    std::string out;
    if (!fmt) return out;
    // Our own copy so that taking arguments by reference works wherever
    // va_list is an array type.
    va_list ap;
    // The caller's list is not advanced, and this copy needs its own va_end below.
    va_copy(ap, args);
    const char* p = fmt;
    while (*p) {
        if (*p != '%') {
            const char* start = p;
            while (*p && *p != '%') ++p;
            out.append(start, static_cast<size_t>(p - start));
            continue;
        }
        // start stays on the '%' so that an unknown conversion can be copied out exactly as it was
        // written.
        const char* start = p++;
        std::string directive = "%";
        while (isFlag(*p)) directive += *p++;
        takeNumber(p, directive, ap);
        if (*p == '.') {
            // The dot is kept even when no digits follow, which printf reads as precision zero.
            // Looking at the character after it stays valid then, as indexing a string at its size
            // yields a zero character.
            directive += *p++;
            takeNumber(p, directive, ap);
            // A negative precision from "*" is as if none was given, as printf takes it.
            if (const size_t dot = directive.rfind('.'); directive[dot + 1] == '-') directive.erase(dot);
        }
        // Kept apart from directive because only the integer conversions pass the modifier on as
        // collected. The others choose their own, so "%hs" is printed as "%s" and "%lf" as "%f".
        Length length = Length::None;
        std::string lengthText;
        switch (*p) {
            case 'h':
                if (p[1] == 'h') { length = Length::Char; lengthText = "hh"; p += 2; }
                else { length = Length::Short; lengthText = "h"; ++p; }
                break;
            case 'l':
                if (p[1] == 'l') { length = Length::LongLong; lengthText = "ll"; p += 2; }
                else { length = Length::Long; lengthText = "l"; ++p; }
                break;
            // snprintf is given the standard "ll" in place of this BSD spelling.
            case 'q': length = Length::LongLong; lengthText = "ll"; ++p; break;
            case 'j': length = Length::IntMax; lengthText = "j"; ++p; break;
            case 'z': length = Length::Size; lengthText = "z"; ++p; break;
            case 't': length = Length::PtrDiff; lengthText = "t"; ++p; break;
            case 'L': length = Length::LongDouble; lengthText = "L"; ++p; break;
            default: break;
        }
        // A format may end right after '%' or its flags. p must then stay on the terminator, or
        // the outer loop would read past the end.
        const char conversion = *p;
        if (conversion) ++p;
        switch (conversion) {
            case 'd': case 'i':
                appendSigned(out, (directive + lengthText + conversion).c_str(), length, ap);
                break;
            case 'o': case 'u': case 'x': case 'X':
                appendUnsigned(out, (directive + lengthText + conversion).c_str(), length, ap);
                break;
            case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': {
                const std::string full = directive + (length == Length::LongDouble ? "L" : "") + conversion;
                if (length == Length::LongDouble) appendOne(out, full.c_str(), va_arg(ap, long double));
                else appendOne(out, full.c_str(), va_arg(ap, double));
                break;
            }
            case 'c':
                if (length == Length::Long) appendOne(out, (directive + "lc").c_str(), va_arg(ap, wint_t));
                else appendOne(out, (directive + "c").c_str(), va_arg(ap, int));
                break;
            case 's':
                if (length == Length::Long) {
                    const wchar_t* s = va_arg(ap, const wchar_t*);
                    // The replacement text is narrow, so it needs "s" rather than "ls"; width and
                    // precision still apply to it.
                    if (s) appendOne(out, (directive + "ls").c_str(), s);
                    else appendOne(out, (directive + "s").c_str(), "(null)");
                } else {
                    const char* s = va_arg(ap, const char*);
                    appendOne(out, (directive + "s").c_str(), s ? s : "(null)");
                }
                break;
            case '@': {
                const Object* obj = va_arg(ap, const Object*);
                // The local string keeps the characters alive while snprintf reads them through
                // c_str().
                const std::string text = obj ? obj->description() : "(null)";
                appendOne(out, (directive + "s").c_str(), text.c_str());
                break;
            }
            case 'p':
                appendOne(out, (directive + "p").c_str(), va_arg(ap, void*));
                break;
            // The pointer is still taken from the list, so a "%d" that follows reads its own
            // argument and not this one.
            case 'n':
                // Writing through an argument pointer is refused: nothing is stored.
                (void)va_arg(ap, void*);
                break;
            case '%':
                out += '%';
                break;
            default:
                // Not a conversion: shown as written, and no argument is taken.
                out.append(start, static_cast<size_t>(p - start));
                break;
        }
    }
    va_end(ap);
    return out;
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string out = vformat(fmt, args);
    va_end(args);
    return out;
}

std::string checkedFormat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string out = vformat(fmt, args);
    va_end(args);
    return out;
}

}  // namespace base
