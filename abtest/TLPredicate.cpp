/*
 * Turns predicate text into a tree of nodes and evaluates that tree against an object. The text
 * goes through a tokenizer, then a recursive descent parser with one method per precedence level:
 * OR binds loosest, then AND, then NOT, then a single comparison. A failure at any step travels up
 * as a null pointer or empty optional, so the result is a complete tree or null. Evaluation leaves
 * the tree unchanged and reads key paths through TLRuntime at that moment, so one predicate can be
 * evaluated again after the object changes.
 */
#include "abtest/TLPredicate.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "abtest/TLRuntime.h"
#include "base/text/Log.h"
#include "base/value/Value.h"

namespace {

enum class Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Contains, BeginsWith, EndsWith, In };

// At most one of the two flags is set. With both false the operand is the constant.
struct Operand {
    bool isKeyPath = false;
    bool isSelf = false;
    std::string keyPath;
    base::Value constant;
};

}  // namespace

// Which fields count depends on kind: And and Or have two children, Not has left alone, Compare
// uses op, a and b, and Constant uses the bool. Children are const and complete before their
// parent exists, so a height computed once from them stays right.
struct TLPredicate::Node {
    enum class Kind { And, Or, Not, Compare, Constant } kind = Kind::Constant;
    std::shared_ptr<const Node> left, right;
    int height = 1;  // nodes on the longest way down from here
    Op op = Op::Equal;
    Operand a, b;
    bool constant = false;
};

namespace {

using Node = TLPredicate::Node;

struct Token {
    enum class Kind { Word, Number, String, Symbol, End } kind = Kind::End;
    std::string text;
    base::Value value;
};

// The lambda takes unsigned char because std::toupper is undefined for negative values, which a
// plain char can hold for bytes outside ASCII.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Gives nothing for an unclosed quote or a character that starts no token, such as ~. Otherwise
// the list ends in an End token, which lets the parser look at its current token without a bounds
// check: "tag >= 3" becomes Word, Symbol, Number, End.
std::optional<std::vector<Token>> tokenize(std::string_view s) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '$') {
            // Dots belong to the word, so testInfo.count stays one token; valueForKeyPath splits
            // it during evaluation.
            size_t start = i;
            while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '.' ||
                                    s[i] == '@' || s[i] == '$')) {
                ++i;
            }
            tokens.push_back({Token::Kind::Word, std::string(s.substr(start, i - start)), {}});
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   ((c == '-' || c == '+' || c == '.') && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // Steps over the first character, which may be a sign that the loop below would not
            // accept. A dot anywhere makes the value real: 4 is stored as an integer, 4.0 and .5
            // as doubles.
            size_t start = i++;
            bool real = c == '.';
            while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) real |= s[i++] == '.';
            std::string text(s.substr(start, i - start));
            Token t{Token::Kind::Number, text, {}};
            if (real) {
                t.value = base::Value(std::strtod(text.c_str(), nullptr));
            } else {
                t.value = base::Value(static_cast<int64_t>(std::strtoll(text.c_str(), nullptr, 10)));
            }
            tokens.push_back(std::move(t));
        } else if (c == '"' || c == '\'') {
            std::string text;
            ++i;
            while (i < s.size() && s[i] != c) {
                // The backslash is dropped and the next character taken as it is, so an escaped
                // quote does not end the string.
                if (s[i] == '\\' && i + 1 < s.size()) ++i;
                text.push_back(s[i++]);
            }
            if (i >= s.size()) return std::nullopt;
            ++i;
            tokens.push_back({Token::Kind::String, text, base::Value(text)});
        } else {
            // The first match wins, so a longer symbol must come before its own prefix: with <
            // ahead of <=, the text <= would split into < and =, and the comparison would not
            // parse.
            static const char* symbols[] = {"==", "!=", "<>", "<=", "=<", ">=", "=>", "&&", "||", "=", "<", ">", "!", "(", ")"};
            bool matched = false;
            for (const char* sym : symbols) {
                std::string_view v(sym);
                if (s.substr(i).starts_with(v)) {
                    tokens.push_back({Token::Kind::Symbol, std::string(v), {}});
                    i += v.size();
                    matched = true;
                    break;
                }
            }
            if (!matched) return std::nullopt;
        }
    }
    tokens.push_back({});
    return tokens;
}

// Reads the tokens from left to right without backing up. _i moves only past a token that was just
// recognised, and End is never one of those, so _i stays inside the vector.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : _t(std::move(tokens)) {}

    std::shared_ptr<const Node> parseAll() {
        auto node = parseOr();
        // Tokens left over mean the text holds more than one predicate: "tag == 3 tag" parses its
        // comparison, stops at the second tag and is refused.
        if (!node || _t[_i].kind != Token::Kind::End) return nullptr;
        return node;
    }

private:
    const Token& peek() const { return _t[_i]; }
    bool isWord(std::string_view w) const { return peek().kind == Token::Kind::Word && upper(peek().text) == w; }
    bool isSymbol(std::string_view s) const { return peek().kind == Token::Kind::Symbol && peek().text == s; }

    // Evaluating and freeing a predicate walk it recursively: nesting is refused past this, before it
    // costs stack (parentheses and NOTs while parsing, chains of AND and OR as they grow).
    static constexpr int kMaximumNesting = 256;

    // Heights are read before the children are moved from; r is null for NOT. Each further AND
    // puts the tree so far on the left and adds one level, so 256 comparisons in a chain reach
    // height 256 and pass, while the 257th is refused.
    std::shared_ptr<const Node> join(Node::Kind kind, std::shared_ptr<const Node> l, std::shared_ptr<const Node> r) {
        const int height = 1 + std::max(l->height, r ? r->height : 0);
        if (height > kMaximumNesting) return tooDeep();
        auto n = std::make_shared<Node>();
        n->kind = kind;
        n->left = std::move(l);
        n->right = std::move(r);
        n->height = height;
        return n;
    }

    std::shared_ptr<const Node> tooDeep() {
        if (!_refused) base::checkedLog("TLPredicate: nesting deeper than %d refused", kMaximumNesting);
        _refused = true;
        return nullptr;
    }

    // The loop groups equal operators to the left, and taking operands from parseAnd makes AND
    // bind tighter: a == 1 OR b == 2 AND c == 3 becomes Or(a == 1, And(b == 2, c == 3)). A refused
    // join leaves left null, which ends the loop.
    std::shared_ptr<const Node> parseOr() {
        auto left = parseAnd();
        while (left && (isWord("OR") || isSymbol("||"))) {
            ++_i;
            auto right = parseAnd();
            if (!right) return nullptr;
            left = join(Node::Kind::Or, left, right);
        }
        return left;
    }

    // Operands come from parseNot, so NOT a == 1 AND b == 2 negates the first comparison alone.
    std::shared_ptr<const Node> parseAnd() {
        auto left = parseNot();
        while (left && (isWord("AND") || isSymbol("&&"))) {
            ++_i;
            auto right = parseNot();
            if (!right) return nullptr;
            left = join(Node::Kind::And, left, right);
        }
        return left;
    }

    // Parentheses produce no node, so height cannot account for them. _depth counts the NOTs and
    // parentheses open on the current recursion path, and is checked before going one level
    // deeper.
    std::shared_ptr<const Node> parseNot() {
        if ((isWord("NOT") || isSymbol("!") || isSymbol("(")) && ++_depth > kMaximumNesting) return tooDeep();
        // Lowers _depth again on whichever return is taken. The flag is worked out before _i
        // moves, while the current token is still the one that was counted.
        struct Leave {
            int& depth;
            bool counted;
            ~Leave() { depth -= counted; }
        } leave{_depth, isWord("NOT") || isSymbol("!") || isSymbol("(")};
        if (isWord("NOT") || isSymbol("!")) {
            ++_i;
            auto inner = parseNot();
            return inner ? join(Node::Kind::Not, inner, nullptr) : nullptr;
        }
        if (isSymbol("(")) {
            ++_i;
            auto inner = parseOr();
            if (!inner || !isSymbol(")")) return nullptr;
            ++_i;
            return inner;
        }
        if (isWord("TRUEPREDICATE") || isWord("FALSEPREDICATE")) {
            auto n = std::make_shared<Node>();
            // kind keeps its default, Constant.
            n->constant = isWord("TRUEPREDICATE");
            ++_i;
            return n;
        }
        return parseComparison();
    }

    // Keywords match in either letter case, but a key path keeps its spelling because keys are
    // looked up by exact text. _i moves only on success.
    std::optional<Operand> parseOperand() {
        const Token& t = peek();
        Operand o;
        if (t.kind == Token::Kind::Number || t.kind == Token::Kind::String) {
            o.constant = t.value;
        } else if (t.kind == Token::Kind::Word) {
            const std::string w = upper(t.text);
            if (w == "TRUE" || w == "YES") {
                o.constant = base::Value(true);
            } else if (w == "FALSE" || w == "NO") {
                o.constant = base::Value(false);
            } else if (w == "NIL" || w == "NULL") {
                o.constant = base::Value();
            } else if (w == "SELF") {
                o.isSelf = true;
            } else if (isReserved(w)) {
                return std::nullopt;
            } else {
                o.isKeyPath = true;
                o.keyPath = t.text;
            }
        } else {
            return std::nullopt;
        }
        ++_i;
        return o;
    }

    // Keeps "tag == AND" from taking AND as a key path. LIKE and MATCHES are listed although
    // parseOp knows no such operator, so a predicate using them as one is refused.
    static bool isReserved(const std::string& w) {
        static const char* words[] = {"AND", "OR", "NOT", "CONTAINS", "BEGINSWITH", "ENDSWITH", "IN", "LIKE", "MATCHES"};
        return std::any_of(std::begin(words), std::end(words), [&](const char* r) { return w == r; });
    }

    std::optional<Op> parseOp() {
        const Token& t = peek();
        std::optional<Op> op;
        if (t.kind == Token::Kind::Symbol) {
            if (t.text == "==" || t.text == "=") op = Op::Equal;
            else if (t.text == "!=" || t.text == "<>") op = Op::NotEqual;
            else if (t.text == "<") op = Op::Less;
            else if (t.text == "<=" || t.text == "=<") op = Op::LessEqual;
            else if (t.text == ">") op = Op::Greater;
            else if (t.text == ">=" || t.text == "=>") op = Op::GreaterEqual;
        } else if (t.kind == Token::Kind::Word) {
            const std::string w = upper(t.text);
            if (w == "CONTAINS") op = Op::Contains;
            else if (w == "BEGINSWITH") op = Op::BeginsWith;
            else if (w == "ENDSWITH") op = Op::EndsWith;
            else if (w == "IN") op = Op::In;
        }
        if (op) ++_i;
        return op;
    }

    // Both operands and the operator are required: a key path alone, such as hidden, is no
    // condition and gives null.
    std::shared_ptr<const Node> parseComparison() {
        auto a = parseOperand();
        if (!a) return nullptr;
        auto op = parseOp();
        if (!op) return nullptr;
        auto b = parseOperand();
        if (!b) return nullptr;
        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::Compare;
        n->op = *op;
        n->a = std::move(*a);
        n->b = std::move(*b);
        return n;
    }

    std::vector<Token> _t;
    size_t _i = 0;
    int _depth = 0;
    bool _refused = false;
};

// Booleans count as numbers, so hidden == 1 and hidden == YES mean the same.
bool isNumeric(const base::Value& v) {
    auto t = v.type();
    return t == base::Value::Type::Integer || t == base::Value::Type::Real || t == base::Value::Type::Boolean;
}

bool equal(const base::Value& a, const base::Value& b) {
    // Comparing as doubles lets the integer 4 equal the real 4.0. Null is not numeric, so a
    // comparison with it goes to the value's own operator.
    if (isNumeric(a) && isNumeric(b)) return a.doubleValue() == b.doubleValue();
    return a == b;
}

// <0, 0, >0, or nothing when the two do not order.
std::optional<int> order(const base::Value& a, const base::Value& b) {
    if (isNumeric(a) && isNumeric(b)) {
        const double x = a.doubleValue(), y = b.doubleValue();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // Case-sensitive, character by character: "Play again" comes before "Q" because P comes before
    // Q.
    if (a.isString() && b.isString()) return a.asString().compare(b.asString());
    return std::nullopt;
}

base::Value resolve(const Operand& o, base::Object* object) {
    if (o.isSelf) return base::Value(object);
    if (o.isKeyPath) return TLRuntime::valueForKeyPath(object, o.keyPath);
    return o.constant;
}

bool evaluateNode(const Node& n, base::Object* object) {
    switch (n.kind) {
    case Node::Kind::Constant: return n.constant;
    case Node::Kind::Not: return !evaluateNode(*n.left, object);
    // The right side is evaluated only when the left has not settled the result, so its getters
    // may not run.
    case Node::Kind::And: return evaluateNode(*n.left, object) && evaluateNode(*n.right, object);
    case Node::Kind::Or: return evaluateNode(*n.left, object) || evaluateNode(*n.right, object);
    case Node::Kind::Compare: break;
    }
    const base::Value a = resolve(n.a, object), b = resolve(n.b, object);
    switch (n.op) {
    case Op::Equal: return equal(a, b);
    case Op::NotEqual: return !equal(a, b);
    // Values that do not order fail all four tests: with x null, both x < 1 and x >= 1 are false,
    // while NOT x < 1 is true.
    case Op::Less: { auto o = order(a, b); return o && *o < 0; }
    case Op::LessEqual: { auto o = order(a, b); return o && *o <= 0; }
    case Op::Greater: { auto o = order(a, b); return o && *o > 0; }
    case Op::GreaterEqual: { auto o = order(a, b); return o && *o >= 0; }
    case Op::Contains:
        // Two strings mean a case-sensitive substring search, in which an empty b is found in
        // every a. Other pairs test whether b equals an element of a.
        if (a.isString() && b.isString()) return a.asString().find(b.asString()) != std::string::npos;
        return std::any_of(a.asArray().begin(), a.asArray().end(), [&](const base::Value& e) { return equal(e, b); });
    case Op::BeginsWith: return a.isString() && b.isString() && a.asString().starts_with(b.asString());
    case Op::EndsWith: return a.isString() && b.isString() && a.asString().ends_with(b.asString());
    // The same test as Contains with the sides exchanged.
    case Op::In:
        if (a.isString() && b.isString()) return b.asString().find(a.asString()) != std::string::npos;
        return std::any_of(b.asArray().begin(), b.asArray().end(), [&](const base::Value& e) { return equal(e, a); });
    }
    return false;
}

}  // namespace

std::shared_ptr<const TLPredicate> TLPredicate::parse(std::string_view text) {
    auto tokens = tokenize(text);
    if (!tokens) return nullptr;
    auto root = Parser(std::move(*tokens)).parseAll();
    if (!root) return nullptr;
    return std::make_shared<TLPredicate>(std::move(root));
}

// _root is dereferenced unchecked, which relies on parse refusing a null root before it constructs
// a predicate.
bool TLPredicate::evaluate(base::Object* object) const { return evaluateNode(*_root, object); }
