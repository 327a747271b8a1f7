// The preprocessor reads the text as tokens, line by line; directives are
// done as the reader meets them at the start of a line, and every other token
// of an active section goes to the expansion. Expansion keeps a stack of
// token runs (macro bodies put in place, a token read ahead and given back)
// over the text; a macro is busy while its body is on the stack, and a name
// met while its macro is busy is never expanded, which stops recursion.
// Arguments are expanded before they are put in place, each on a stack of
// its own, which is the one place that nests: argumentDepth bounds it.
#include "platform/cgkit/CgkitPreprocessor.h"

#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Cgkit
{
namespace
{

enum class TokenKind : std::uint8_t
{
    Identifier,
    Number,
    String,  // a string or character literal
    Punctuator,
    Newline,
    End,
};

struct Token
{
    std::string_view text;
    std::uint32_t line = 0;
    // Where it starts on its line, from 1; 0 for a token a macro's expansion
    // put in place, which has no place of its own.
    std::uint32_t column = 0;
    TokenKind kind = TokenKind::End;
    bool space = false;     // white space or a comment stands before it
    bool noExpand = false;  // met while its macro was busy: stays as it is
};

bool Is(const Token& token, std::string_view punctuator)
{
    return token.kind == TokenKind::Punctuator && token.text == punctuator;
}

bool IsLineEnd(const Token& token)
{
    return token.kind == TokenKind::Newline || token.kind == TokenKind::End;
}

// Thrown once the message is in the listing; Preprocess catches it.
struct Failure
{
};

// The operators of two and three characters, longest first.
constexpr std::string_view kLongPunctuators[] = {
    "<<=", ">>=", "...", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&",
    "||",  "+=",  "-=",  "*=", "/=", "%=", "&=", "|=", "^=", "##", "->", "::",
};

bool IsIdentifierStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsIdentifierPart(char c)
{
    return IsIdentifierStart(c) || IsDigit(c);
}

// The text with each backslash-newline removed (a line continued on the
// next), and where in the joined text each one was, so that line numbers
// still count the source's lines.
struct JoinedText
{
    std::string text;
    std::vector<std::size_t> joins;
};

JoinedText JoinContinuedLines(std::string_view text)
{
    JoinedText joined;
    joined.text.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\')
        {
            const std::size_t newline = i + 1 < text.size() && text[i + 1] == '\r' ? i + 2 : i + 1;
            if (newline < text.size() && text[newline] == '\n')
            {
                joined.joins.push_back(joined.text.size());
                i = newline;
                continue;
            }
        }
        joined.text += text[i];
    }
    return joined;
}

class Lexer
{
public:
    Lexer(std::string_view text, const std::vector<std::size_t>* joins)
        : m_text(text), m_joins(joins)
    {
    }

    // Comments read as white space; a newline inside a block comment does
    // not end the line. A block comment, string or character literal left
    // open is an error, as in glslang: message says so.
    Token next(std::string& message)
    {
        bool space = false;
        for (;;)
        {
            countJoinsBefore(m_at);
            if (m_at >= m_text.size())
                return make(TokenKind::End, m_at, space);
            const char c = m_text[m_at];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f')
            {
                ++m_at;
                space = true;
            }
            else if (c == '/' && peek(1) == '/')
            {
                while (m_at < m_text.size() && m_text[m_at] != '\n')
                    ++m_at;
                space = true;
            }
            else if (c == '/' && peek(1) == '*')
            {
                const std::size_t end = m_text.find("*/", m_at + 2);
                if (end == std::string_view::npos)
                {
                    message = "end of input in a comment";
                    countLines(m_text.size());
                    return make(TokenKind::End, m_at, space);
                }
                countLines(end + 2);
                space = true;
            }
            else
            {
                break;
            }
        }
        const std::size_t start = m_at;
        const char c = m_text[m_at];
        if (c == '\n')
        {
            Token newline = make(TokenKind::Newline, start, space);
            ++m_at;
            ++m_line;
            m_lineStart = m_at;
            newline.text = m_text.substr(start, 1);
            return newline;
        }
        TokenKind kind = TokenKind::Punctuator;
        if (IsIdentifierStart(c))
        {
            kind = TokenKind::Identifier;
            while (m_at < m_text.size() && IsIdentifierPart(m_text[m_at]))
                ++m_at;
        }
        else if (IsDigit(c) || (c == '.' && IsDigit(peek(1))))
        {
            // A preprocessing number: suffixes and exponents with their sign.
            kind = TokenKind::Number;
            ++m_at;
            while (m_at < m_text.size())
            {
                const char d = m_text[m_at];
                const char before = m_text[m_at - 1];
                const bool sign = (d == '+' || d == '-') && (before == 'e' || before == 'E' ||
                                                             before == 'p' || before == 'P');
                if (!IsIdentifierPart(d) && d != '.' && !sign)
                    break;
                ++m_at;
            }
        }
        else if (c == '"')
        {
            kind = TokenKind::String;
            ++m_at;
            while (m_at < m_text.size() && m_text[m_at] != '"' && m_text[m_at] != '\n')
                m_at += m_text[m_at] == '\\' && peek(1) != '\n' ? 2 : 1;
            if (m_at >= m_text.size() || m_text[m_at] != '"')
                message = "end of line in a string";
            else
                ++m_at;
        }
        else if (c == '\'')
        {
            // One character, or an escape of one, as glslang reads them.
            kind = TokenKind::String;
            const std::size_t length = peek(1) == '\\' ? 4 : 3;
            if (peek(1) == '\n' || peek(1) == '\'' || peek(length - 1) != '\'')
                message = "a character literal is one character in quotes";
            m_at += length;
        }
        else
        {
            m_at += 1;
            for (std::string_view punctuator : kLongPunctuators)
            {
                if (m_text.substr(start, punctuator.size()) == punctuator)
                {
                    m_at = start + punctuator.size();
                    break;
                }
            }
        }
        Token token = make(kind, start, space);
        token.text = m_text.substr(start, m_at - start);
        return token;
    }

    std::uint32_t line() const { return m_line; }

private:
    char peek(std::size_t ahead) const
    {
        return m_at + ahead < m_text.size() ? m_text[m_at + ahead] : '\0';
    }

    Token make(TokenKind kind, std::size_t start, bool space) const
    {
        Token token;
        token.kind = kind;
        token.line = m_line;
        token.column = static_cast<std::uint32_t>(start - m_lineStart + 1);
        token.space = space;
        return token;
    }

    void countJoinsBefore(std::size_t at)
    {
        while (m_joins != nullptr && m_nextJoin < m_joins->size() && (*m_joins)[m_nextJoin] <= at)
        {
            m_lineStart = (*m_joins)[m_nextJoin];
            ++m_nextJoin;
            ++m_line;
        }
    }

    // Moves to end, counting the newlines and joins passed.
    void countLines(std::size_t end)
    {
        for (; m_at < end; ++m_at)
        {
            countJoinsBefore(m_at);
            if (m_text[m_at] == '\n')
            {
                ++m_line;
                m_lineStart = m_at + 1;
            }
        }
    }

    std::string_view m_text;
    const std::vector<std::size_t>* m_joins;
    std::size_t m_at = 0;
    std::size_t m_nextJoin = 0;
    std::size_t m_lineStart = 0;  // where the current line starts in the text
    std::uint32_t m_line = 1;
};

struct Macro
{
    bool functionLike = false;
    std::vector<std::string_view> parameters;
    std::vector<Token> body;
    bool pastes = false;  // its body has a '##'
    bool busy = false;    // its body is on an expansion stack
};

using MacroPointer = std::shared_ptr<Macro>;

// A run of tokens on an expansion stack; its macro, if any, is busy until
// the run is taken off.
struct Run
{
    std::vector<Token> tokens;
    std::size_t next = 0;
    MacroPointer macro;
};

// What an expansion reads: its stack of runs over a list of tokens or, for
// the text's own expansion (no list), the text.
struct Input
{
    std::vector<Run> runs;
    const std::vector<Token>* tokens = nullptr;
    std::size_t next = 0;
};

// A conditional section: #if, #ifdef or #ifndef to #endif.
struct Conditional
{
    bool enclosingActive;  // the section around it is active
    bool taken;            // one of its groups was (or is) active
    bool active;           // the current group is active
    bool seenElse;
};

// glslang's own bounds, kept so that a program fails as it did there.
constexpr std::size_t kConditionalDepthLimit = 65;
constexpr std::size_t kParameterLimit = 64;
// What __VERSION__ stands for in an #if: the HLSL front end's version.
constexpr std::int32_t kHlslVersion = 500;

// #if arithmetic is 32-bit and wraps.
std::int32_t Wrap(std::int64_t value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

class Preprocessor
{
public:
    Preprocessor(const PreprocessLimits& limits, std::string& output, std::string& listing)
        : m_limits(limits), m_output(output), m_listing(listing)
    {
    }

    // Preprocesses one text: the preamble, whose definitions stay and
    // which writes nothing, or the source.
    void run(std::string_view text, bool isSource)
    {
        m_isSource = isSource;
        m_joined.push_back(std::make_unique<JoinedText>(JoinContinuedLines(text)));
        m_lexer.emplace(m_joined.back()->text, &m_joined.back()->joins);
        m_atLineStart = true;
        Input input;
        expand(input, 0, nullptr);
        if (!m_conditionals.empty())
            fail(m_lexer->line(), "missing #endif");
    }

private:
    [[noreturn]] void fail(std::uint32_t line, const std::string& message)
    {
        m_listing += m_isSource ? "ERROR: 0:" + std::to_string(line) + ": " : "ERROR: arguments: ";
        m_listing += message + "\n";
        throw Failure{};
    }

    void countTokens(std::size_t count, std::uint32_t line)
    {
        m_expansionTokens += count;
        if (m_expansionTokens > m_limits.expansionTokens)
            fail(line, "the program's macros expand to more than " +
                           std::to_string(m_limits.expansionTokens) + " tokens");
    }

    bool active() const { return m_conditionals.empty() || m_conditionals.back().active; }

    // Reading the text.

    Token lex()
    {
        std::string message;
        Token token = m_lexer->next(message);
        if (!message.empty())
            fail(m_lexer->line(), message);
        return token;
    }

    // The next token of an active section, directives done.
    Token textToken()
    {
        for (;;)
        {
            Token token = lex();
            if (token.kind == TokenKind::End)
                return token;
            if (token.kind == TokenKind::Newline)
            {
                m_atLineStart = true;
                continue;
            }
            if (m_atLineStart && Is(token, "#"))
            {
                directive(token.line);
                m_atLineStart = true;
                continue;
            }
            m_atLineStart = false;
            if (active())
                return token;
        }
    }

    std::vector<Token> restOfLine()
    {
        std::vector<Token> tokens;
        for (Token token = lex(); !IsLineEnd(token); token = lex())
            tokens.push_back(token);
        return tokens;
    }

    void expectLineEnd(std::string_view directive)
    {
        const Token token = lex();
        if (!IsLineEnd(token))
            fail(token.line,
                 "#" + std::string(directive) + ": unexpected tokens following directive");
    }

    // Directives.

    void directive(std::uint32_t line)
    {
        const Token name = lex();
        if (IsLineEnd(name))
            return;  // "#" alone does nothing
        const std::string_view word = name.text;
        if (word == "if" || word == "ifdef" || word == "ifndef")
        {
            if (m_conditionals.size() >= kConditionalDepthLimit)
                fail(line, "#" + std::string(word) + ": conditional sections nested more than " +
                               std::to_string(kConditionalDepthLimit) + " deep");
            const bool enclosing = active();
            const bool value = enclosing ? condition(word, line) : (restOfLine(), false);
            m_conditionals.push_back({enclosing, value, enclosing && value, false});
            return;
        }
        if (word == "elif")
        {
            if (m_conditionals.empty())
                fail(line, "#elif without #if");
            Conditional& section = m_conditionals.back();
            if (section.seenElse)
                fail(line, "#elif after #else");
            const bool value = section.enclosingActive && !section.taken ? condition(word, line)
                                                                         : (restOfLine(), false);
            section.active = value;
            section.taken = section.taken || value;
            return;
        }
        if (word == "else" || word == "endif")
        {
            if (m_conditionals.empty())
                fail(line, "#" + std::string(word) + " without #if");
            expectLineEnd(word);
            Conditional& section = m_conditionals.back();
            if (word == "endif")
            {
                m_conditionals.pop_back();
                return;
            }
            if (section.seenElse)
                fail(line, "#else after #else");
            section.seenElse = true;
            section.active = section.enclosingActive && !section.taken;
            section.taken = true;
            return;
        }
        if (!active())
        {
            restOfLine();
            return;
        }
        if (word == "define")
            define(line);
        else if (word == "undef")
            undefine(line);
        else
            passOn(name, line);
    }

    // Directives the compiler takes go to the output on a line of their
    // own; #line's macros are expanded first, as the compiler would.
    void passOn(const Token& name, std::uint32_t line)
    {
        std::vector<Token> tokens = restOfLine();
        if (name.text == "line")
            tokens = expandList(tokens, 0);
        if (!m_isSource)
            fail(line, "#" + std::string(name.text) + " cannot be given as an argument");
        moveToLine(line);
        if (!m_lineEmpty)
            newLine();
        m_output += '#';
        m_output += name.text;
        for (const Token& token : tokens)
        {
            m_output += ' ';
            m_output += token.text;
        }
        newLine();
        checkOutputSize(line);
    }

    void define(std::uint32_t line)
    {
        const Token name = lex();
        if (name.kind != TokenKind::Identifier)
            fail(line, "#define must be followed by a macro name");
        if (name.text == "defined")
            fail(line, "#define: 'defined' cannot be a macro name");
        auto macro = std::make_shared<Macro>();
        Token token = lex();
        if (Is(token, "(") && !token.space)
        {
            macro->functionLike = true;
            token = lex();
            while (!Is(token, ")") || !macro->parameters.empty())
            {
                if (token.kind != TokenKind::Identifier)
                    fail(line, "#define " + std::string(name.text) + ": bad parameter");
                for (std::string_view parameter : macro->parameters)
                {
                    if (parameter == token.text)
                        fail(line, "#define " + std::string(name.text) + ": parameter named twice");
                }
                if (macro->parameters.size() == kParameterLimit)
                    fail(line, "#define " + std::string(name.text) + ": more than " +
                                   std::to_string(kParameterLimit) + " parameters");
                macro->parameters.push_back(token.text);
                token = lex();
                if (Is(token, ")"))
                    break;
                if (!Is(token, ","))
                    fail(line, "#define " + std::string(name.text) + ": missing ')'");
                token = lex();
            }
            token = lex();
        }
        for (; !IsLineEnd(token); token = lex())
        {
            macro->pastes = macro->pastes || Is(token, "##");
            macro->body.push_back(token);
        }
        if (const auto found = m_macros.find(name.text); found != m_macros.end())
        {
            if (!SameDefinition(*found->second, *macro))
                fail(line, "#define: macro " + std::string(name.text) +
                               " redefined with a different definition");
            return;
        }
        m_macros.emplace(name.text, std::move(macro));
    }

    // Redefinitions must match: parameters by name, and the body token by
    // token with white space between the same tokens.
    static bool SameDefinition(const Macro& a, const Macro& b)
    {
        if (a.functionLike != b.functionLike || a.parameters != b.parameters ||
            a.body.size() != b.body.size())
            return false;
        for (std::size_t i = 0; i < a.body.size(); ++i)
        {
            if (a.body[i].text != b.body[i].text || (i > 0 && a.body[i].space != b.body[i].space))
                return false;
        }
        return true;
    }

    void undefine(std::uint32_t line)
    {
        const Token name = lex();
        if (name.kind != TokenKind::Identifier)
            fail(line, "#undef must be followed by a macro name");
        expectLineEnd("undef");
        m_macros.erase(name.text);
    }

    bool isDefined(std::string_view name) const { return m_macros.count(name) != 0; }

    // The value of #if, #elif, #ifdef or #ifndef (the rest of its line).
    bool condition(std::string_view directive, std::uint32_t line)
    {
        std::vector<Token> tokens = restOfLine();
        if (directive == "ifdef" || directive == "ifndef")
        {
            if (tokens.empty() || tokens[0].kind != TokenKind::Identifier)
                fail(line, "#" + std::string(directive) + " must be followed by a macro name");
            if (tokens.size() > 1)
                fail(line,
                     "#" + std::string(directive) + ": unexpected tokens following the macro name");
            return isDefined(tokens[0].text) == (directive == "ifdef");
        }
        // "defined NAME" and "defined ( NAME )" are read before expansion.
        std::vector<Token> replaced;
        for (std::size_t i = 0; i < tokens.size(); ++i)
        {
            if (tokens[i].kind != TokenKind::Identifier || tokens[i].text != "defined")
            {
                replaced.push_back(tokens[i]);
                continue;
            }
            const bool bracketed = i + 1 < tokens.size() && Is(tokens[i + 1], "(");
            const std::size_t at = i + (bracketed ? 2 : 1);
            if (at >= tokens.size() || tokens[at].kind != TokenKind::Identifier ||
                (bracketed && (at + 1 >= tokens.size() || !Is(tokens[at + 1], ")"))))
                fail(line, "#" + std::string(directive) + ": 'defined' needs a macro name");
            Token value = tokens[i];
            value.kind = TokenKind::Number;
            value.text = isDefined(tokens[at].text) ? "1" : "0";
            replaced.push_back(value);
            i = at + (bracketed ? 1 : 0);
        }
        return evaluate(expandList(replaced, 0), directive, line) != 0;
    }

    // Evaluates an expanded #if expression by operator precedence, with
    // stacks rather than recursion, so that no nesting of brackets can run
    // out of stack.
    std::int32_t evaluate(const std::vector<Token>& tokens, std::string_view directive,
                          std::uint32_t line)
    {
        struct Operator
        {
            std::string_view text;
            int precedence;  // 0: an open bracket
            bool unary;
        };
        std::vector<std::int32_t> values;
        std::vector<Operator> operators;
        const auto bad = [&](const std::string& what)
        { fail(line, "#" + std::string(directive) + ": " + what); };
        const auto apply = [&](const Operator& op)
        {
            const std::int64_t right = values.back();
            if (op.unary)
            {
                values.back() = op.text == "-"   ? Wrap(-right)
                                : op.text == "~" ? ~values.back()
                                : op.text == "!" ? std::int32_t(right == 0)
                                                 : values.back();
                return;
            }
            values.pop_back();
            const std::int64_t left = values.back();
            const auto shift = static_cast<std::uint32_t>(right) & 31u;
            std::int64_t result = 0;
            if ((op.text == "/" || op.text == "%") && right == 0)
                bad("division by 0");
            // clang-format off
            if      (op.text == "||") result = left != 0 || right != 0;
            else if (op.text == "&&") result = left != 0 && right != 0;
            else if (op.text == "|")  result = left | right;
            else if (op.text == "^")  result = left ^ right;
            else if (op.text == "&")  result = left & right;
            else if (op.text == "==") result = left == right;
            else if (op.text == "!=") result = left != right;
            else if (op.text == "<")  result = left < right;
            else if (op.text == ">")  result = left > right;
            else if (op.text == "<=") result = left <= right;
            else if (op.text == ">=") result = left >= right;
            else if (op.text == "<<") result = std::int64_t(std::uint32_t(left) << shift);
            else if (op.text == ">>") result = std::int32_t(left) >> shift;
            else if (op.text == "+")  result = left + right;
            else if (op.text == "-")  result = left - right;
            else if (op.text == "*")  result = left * right;
            else if (op.text == "/")  result = left / right;
            else                      result = left % right;
            // clang-format on
            values.back() = Wrap(result);
        };
        const auto binaryPrecedence = [](const Token& token)
        {
            // clang-format off
            constexpr std::pair<std::string_view, int> kBinary[] = {
                {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4}, {"&", 5}, {"==", 6}, {"!=", 6},
                {"<", 7}, {">", 7}, {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8},
                {"+", 9}, {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10},
            };
            // clang-format on
            if (token.kind == TokenKind::Punctuator)
            {
                for (const auto& [text, precedence] : kBinary)
                {
                    if (token.text == text)
                        return precedence;
                }
            }
            return 0;
        };
        constexpr int kUnaryPrecedence = 11;
        bool expectOperand = true;
        for (const Token& token : tokens)
        {
            if (expectOperand)
            {
                if (token.kind == TokenKind::Number)
                {
                    values.push_back(number(token, directive, line));
                    expectOperand = false;
                }
                else if (token.kind == TokenKind::Identifier)
                {
                    // What no macro names is 0.
                    values.push_back(token.text == "__LINE__"      ? std::int32_t(token.line)
                                     : token.text == "__VERSION__" ? kHlslVersion
                                                                   : 0);
                    expectOperand = false;
                }
                else if (Is(token, "("))
                {
                    operators.push_back({token.text, 0, false});
                }
                else if (Is(token, "+") || Is(token, "-") || Is(token, "~") || Is(token, "!"))
                {
                    operators.push_back({token.text, kUnaryPrecedence, true});
                }
                else
                {
                    bad("bad expression at '" + std::string(token.text) + "'");
                }
                continue;
            }
            if (Is(token, ")"))
            {
                while (!operators.empty() && operators.back().precedence != 0)
                {
                    apply(operators.back());
                    operators.pop_back();
                }
                if (operators.empty())
                    bad("unbalanced ')'");
                operators.pop_back();
                continue;
            }
            const int precedence = binaryPrecedence(token);
            if (precedence == 0)
                bad("bad expression at '" + std::string(token.text) + "'");
            while (!operators.empty() && operators.back().precedence >= precedence)
            {
                apply(operators.back());
                operators.pop_back();
            }
            operators.push_back({token.text, precedence, false});
            expectOperand = true;
        }
        if (expectOperand)
            bad(tokens.empty() ? "no expression" : "the expression ends early");
        while (!operators.empty())
        {
            if (operators.back().precedence == 0)
                bad("missing ')'");
            apply(operators.back());
            operators.pop_back();
        }
        return values.back();
    }

    // An integer in an #if: decimal, octal (leading 0) or hexadecimal
    // (0x), 32 bits at most, without suffix.
    std::int32_t number(const Token& token, std::string_view directive, std::uint32_t line)
    {
        std::string_view digits = token.text;
        std::uint32_t base = 10;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        {
            base = 16;
            digits.remove_prefix(2);
        }
        else if (digits.size() > 1 && digits[0] == '0')
        {
            base = 8;
        }
        std::uint64_t value = 0;
        for (const char c : digits)
        {
            const std::uint32_t digit = IsDigit(c)               ? std::uint32_t(c - '0')
                                        : (c >= 'a' && c <= 'f') ? std::uint32_t(c - 'a' + 10)
                                        : (c >= 'A' && c <= 'F') ? std::uint32_t(c - 'A' + 10)
                                                                 : 99;
            if (digit >= base)
                fail(line, "#" + std::string(directive) + ": bad number '" +
                               std::string(token.text) + "'");
            value = value * base + digit;
            if (value > 0xFFFFFFFFu)
                fail(line, "#" + std::string(directive) + ": number '" + std::string(token.text) +
                               "' does not fit 32 bits");
        }
        return Wrap(std::int64_t(value));
    }

    // Expansion.

    Token read(Input& input)
    {
        while (!input.runs.empty())
        {
            Run& run = input.runs.back();
            if (run.next < run.tokens.size())
                return run.tokens[run.next++];
            if (run.macro != nullptr)
                run.macro->busy = false;
            input.runs.pop_back();
        }
        if (input.tokens == nullptr)
            return textToken();
        if (input.next < input.tokens->size())
            return (*input.tokens)[input.next++];
        Token end;
        end.kind = TokenKind::End;
        end.line = m_lexer->line();
        return end;
    }

    // Expands what input reads, into a list or (none given) the output.
    // depth counts the argument expansions this one is within.
    void expand(Input& input, std::uint32_t depth, std::vector<Token>* into)
    {
        for (Token token = read(input); token.kind != TokenKind::End; token = read(input))
        {
            if (token.kind == TokenKind::Identifier && !token.noExpand)
            {
                const auto found = m_macros.find(token.text);
                if (found != m_macros.end())
                {
                    const MacroPointer macro = found->second;
                    if (macro->busy)
                    {
                        token.noExpand = true;
                    }
                    else if (!macro->functionLike)
                    {
                        putInPlace(
                            input, macro, token,
                            macro->pastes ? substitute(*macro, {}, token, depth) : macro->body);
                        continue;
                    }
                    else
                    {
                        // A function-like macro's name without a call stays.
                        const Token after = read(input);
                        if (Is(after, "("))
                        {
                            call(input, macro, token, depth);
                            continue;
                        }
                        if (after.kind != TokenKind::End)
                            input.runs.push_back({{after}, 0, nullptr});
                    }
                }
            }
            if (into != nullptr)
            {
                countTokens(1, token.line);
                into->push_back(token);
            }
            else
            {
                write(token);
            }
        }
    }

    std::vector<Token> expandList(const std::vector<Token>& tokens, std::uint32_t depth)
    {
        if (depth > m_limits.argumentDepth)
            fail(tokens.empty() ? m_lexer->line() : tokens.front().line,
                 "macro calls nested more than " + std::to_string(m_limits.argumentDepth) +
                     " deep in macro arguments");
        Input input;
        input.tokens = &tokens;
        std::vector<Token> expanded;
        expand(input, depth, &expanded);
        return expanded;
    }

    // Puts a macro's replacement on the stack in place of its name: on the
    // name's line, after the name's white space.
    void putInPlace(Input& input, const MacroPointer& macro, const Token& name,
                    std::vector<Token> replacement)
    {
        countTokens(replacement.size(), name.line);
        for (Token& token : replacement)
        {
            token.line = name.line;
            token.column = 0;
        }
        if (!replacement.empty())
        {
            replacement.front().space = name.space;
            replacement.front().column = name.column;
        }
        macro->busy = true;
        input.runs.push_back({std::move(replacement), 0, macro});
    }

    // After the name and the open bracket: reads the arguments and puts the
    // body in place with them.
    void call(Input& input, const MacroPointer& macro, const Token& name, std::uint32_t depth)
    {
        std::vector<std::vector<Token>> arguments;
        std::vector<Token> current;
        int brackets = 0;
        bool any = false;
        for (;;)
        {
            const Token token = read(input);
            if (token.kind == TokenKind::End)
                fail(name.line, "end of input in a call of macro " + std::string(name.text));
            if (Is(token, ")") && brackets == 0)
                break;
            any = true;
            if (Is(token, ",") && brackets == 0)
            {
                arguments.push_back(std::move(current));
                current.clear();
                continue;
            }
            brackets += Is(token, "(") ? 1 : Is(token, ")") ? -1 : 0;
            countTokens(1, name.line);
            current.push_back(token);
        }
        // "()" passes no argument at all, as in glslang.
        if (any)
            arguments.push_back(std::move(current));
        if (arguments.size() != macro->parameters.size())
            fail(name.line,
                 std::string(arguments.size() < macro->parameters.size() ? "too few" : "too many") +
                     " arguments in a call of macro " + std::string(name.text));
        putInPlace(input, macro, name, substitute(*macro, arguments, name, depth));
    }

    // The body with each parameter replaced by its argument, expanded unless
    // it is an operand of '##', and the operands of '##' pasted into one token.
    std::vector<Token> substitute(const Macro& macro,
                                  const std::vector<std::vector<Token>>& arguments,
                                  const Token& name, std::uint32_t depth)
    {
        const std::vector<Token>& body = macro.body;
        if (!body.empty() && (Is(body.front(), "##") || Is(body.back(), "##")))
            fail(name.line, "'##' at an end of macro " + std::string(name.text));
        std::vector<std::optional<std::vector<Token>>> expanded(arguments.size());
        std::vector<Token> result;
        bool paste = false;  // a '##' waits for its right operand
        bool leftOperandEmpty = false;
        for (std::size_t i = 0; i < body.size(); ++i)
        {
            const Token& token = body[i];
            if (Is(token, "##"))
            {
                paste = true;
                continue;
            }
            const bool pasted = paste || (i + 1 < body.size() && Is(body[i + 1], "##"));
            std::vector<Token> piece{token};
            if (token.kind == TokenKind::Identifier)
            {
                for (std::size_t p = 0; p < macro.parameters.size(); ++p)
                {
                    if (macro.parameters[p] != token.text)
                        continue;
                    if (pasted)
                    {
                        piece = arguments[p];
                    }
                    else
                    {
                        if (!expanded[p])
                            expanded[p] = expandList(arguments[p], depth + 1);
                        piece = *expanded[p];
                    }
                    if (!piece.empty())
                        piece.front().space = token.space;
                    break;
                }
            }
            const bool empty = piece.empty();
            if (paste)
            {
                // Pasting nothing leaves the left operand as it is.
                paste = false;
                if (empty)
                    continue;
                if (!leftOperandEmpty)
                {
                    result.back() = pasteTokens(result.back(), piece.front(), name);
                    piece.erase(piece.begin());
                }
            }
            leftOperandEmpty = empty;
            result.insert(result.end(), piece.begin(), piece.end());
        }
        return result;
    }

    Token pasteTokens(const Token& left, const Token& right, const Token& name)
    {
        m_pasted.push_back(std::string(left.text) + std::string(right.text));
        Lexer lexer(m_pasted.back(), nullptr);
        std::string message;
        Token token = lexer.next(message);
        if (!message.empty() || token.kind == TokenKind::End ||
            lexer.next(message).kind != TokenKind::End)
            fail(name.line, "'##' in macro " + std::string(name.text) + ": '" +
                                std::string(left.text) + "' and '" + std::string(right.text) +
                                "' do not paste into one token");
        token.line = name.line;
        token.space = left.space;
        return token;
    }

    // Output.

    void moveToLine(std::uint32_t line)
    {
        while (m_outputLine < line)
            newLine();
    }

    void newLine()
    {
        m_output += '\n';
        ++m_outputLine;
        m_lineEmpty = true;
        m_outputLineStart = m_output.size();
    }

    void checkOutputSize(std::uint32_t line)
    {
        if (m_output.size() > m_limits.outputBytes)
            fail(line, "the program expands to more than " + std::to_string(m_limits.outputBytes) +
                           " bytes of text");
    }

    // A token of the text stands at its own column where the line has room,
    // so that the compiler's messages give the source's columns too. Tokens
    // are kept apart by a space unless both stood so in the text, so that no
    // two run together.
    void write(const Token& token)
    {
        if (Is(token, "#") || Is(token, "##"))
            fail(token.line, "'" + std::string(token.text) + "' outside a directive");
        if (!m_isSource)
            fail(token.line, "'" + std::string(token.text) + "' is not a definition");
        moveToLine(token.line);
        const std::size_t column = m_output.size() - m_outputLineStart + 1;
        if (token.column > column)
            m_output.append(token.column - column, ' ');
        else if (!m_lineEmpty && !(m_lastPlaced && token.column == column))
            m_output += ' ';
        m_output += token.text;
        m_lineEmpty = false;
        m_lastPlaced = token.column != 0;
        checkOutputSize(token.line);
    }

    const PreprocessLimits& m_limits;
    std::string& m_output;
    std::string& m_listing;
    std::unordered_map<std::string_view, MacroPointer> m_macros;
    // The texts that tokens and macro names point into.
    std::vector<std::unique_ptr<JoinedText>> m_joined;
    std::deque<std::string> m_pasted;
    std::optional<Lexer> m_lexer;
    std::vector<Conditional> m_conditionals;
    std::size_t m_expansionTokens = 0;
    std::uint32_t m_outputLine = 1;
    bool m_lineEmpty = true;
    std::size_t m_outputLineStart = 0;  // where the output's current line starts
    bool m_lastPlaced = false;          // the last token written stood at its own column
    bool m_atLineStart = true;
    bool m_isSource = false;
};

}  // namespace

bool Preprocess(std::string_view preamble, std::string_view source, std::string& output,
                std::string& listing, const PreprocessLimits& limits)
{
    output.clear();
    if (preamble.size() + source.size() > limits.textBytes)
    {
        listing += "ERROR: the program and its arguments are " +
                   std::to_string(preamble.size() + source.size()) + " bytes long; at most " +
                   std::to_string(limits.textBytes) + " are compiled\n";
        return false;
    }
    try
    {
        Preprocessor preprocessor(limits, output, listing);
        preprocessor.run(preamble, false);
        preprocessor.run(source, true);
        return true;
    }
    catch (const Failure&)
    {
        return false;
    }
    catch (const std::bad_alloc&)
    {
        listing += "ERROR: out of memory while preprocessing the program\n";
        return false;
    }
}

}  // namespace Cgkit
