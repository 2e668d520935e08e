/*
 * Finds the ORDER BY that ends a statement by splitting the text into tokens, without knowing
 * SQL's grammar. tokens() steps over comments, keeps quoted runs whole and notes the parenthesis
 * depth of each token, so that find() and lastTermDescending() can tell the top level from
 * subqueries and function calls. Tokens hold positions in the original text, which lets find() cut
 * the terms out as they were written.
 */
#include "server/data/sqlorderby.h"

#include <QList>

namespace bv::server::data {

namespace {

// A piece of the text from begin up to, but not including, end. Parentheses give no token and only
// change the depth: in "f(a, b), c" the first comma has depth 1 and the second depth 0.
struct Token {
    enum Kind { Word, Number, Param, Comma, Semicolon, Other } kind;
    qsizetype begin, end;
    int depth; // parentheses around the token
};

bool isWordStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

// Takes i at the opening quote and returns the position after the closing one, or the end of the
// text when the quote is never closed.
qsizetype skipQuoted(const QString &s, qsizetype i, QChar close)
{
    for (++i; i < s.size(); ++i) {
        if (s.at(i) != close)
            continue;
        // A doubled quote belongs to the content, so 'it''s' is one run; a bracketed name has no
        // such form and ends at its first ].
        if (close != QLatin1Char(']') && i + 1 < s.size() && s.at(i + 1) == close) {
            ++i; // a doubled quote stays inside
            continue;
        }
        return i + 1;
    }
    return s.size();
}

// The statement as tokens, quoted runs and comments stepped over.
QList<Token> tokens(const QString &s)
{
    QList<Token> out;
    int depth = 0;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s.at(i);
        const qsizetype b = i;
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && s.at(i + 1) == QLatin1Char('-')) {
            while (i < n && s.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && s.at(i + 1) == QLatin1Char('*')) {
            const qsizetype e = s.indexOf(QLatin1String("*/"), i + 2);
            i = e < 0 ? n : e + 2;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            i = skipQuoted(s, i, c);
            // Marked Other, so a column quoted as "order" or a literal 'desc' is not taken for a
            // keyword.
            out.append({Token::Other, b, i, depth});
        } else if (c == QLatin1Char('[')) {
            i = skipQuoted(s, i, QLatin1Char(']'));
            out.append({Token::Other, b, i, depth});
        } else if (c == QLatin1Char('(')) {
            ++i;
            ++depth;
        } else if (c == QLatin1Char(')')) {
            ++i;
            // Kept from going below 0, or a stray closing parenthesis would hide the rest of the
            // statement from the tests for depth 0.
            depth = qMax(0, depth - 1);
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(s.at(i)))
                ++i;
            out.append({Token::Word, b, i, depth});
        } else if (c.isDigit()) {
            // Letters are taken in as well, so 1e5 and 0x1F are one token each.
            while (i < n && (s.at(i).isLetterOrNumber() || s.at(i) == QLatin1Char('.')))
                ++i;
            out.append({Token::Number, b, i, depth});
        } else if (c == QLatin1Char('?') || c == QLatin1Char(':') || c == QLatin1Char('@')
                   || c == QLatin1Char('$')) {
            ++i;
            while (i < n && isWordChar(s.at(i)))
                ++i;
            out.append({Token::Param, b, i, depth});
        } else if (c == QLatin1Char(',')) {
            ++i;
            out.append({Token::Comma, b, i, depth});
        } else if (c == QLatin1Char(';')) {
            ++i;
            out.append({Token::Semicolon, b, i, depth});
        } else {
            ++i;
            out.append({Token::Other, b, i, depth});
        }
    }
    return out;
}

bool isWord(const QString &s, const Token &t, QLatin1String word)
{
    return t.kind == Token::Word && QStringView(s).mid(t.begin, t.end - t.begin).compare(word, Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<SqlOrderBy> SqlOrderBy::find(const QString &sql)
{
    const QList<Token> t = tokens(sql);
    // The last top-level ORDER BY; a compound's ORDER BY is its last one too.
    qsizetype at = -1;
    // The clause in "over (order by x)" has depth 1 and is passed over.
    for (qsizetype k = 0; k + 1 < t.size(); ++k)
        if (t[k].depth == 0 && isWord(sql, t[k], QLatin1String("order"))
            && isWord(sql, t[k + 1], QLatin1String("by")))
            at = k;
    if (at < 0)
        return std::nullopt;
    SqlOrderBy ob;
    ob.start = t[at].begin;
    ob.termsBegin = t[at + 1].end;
    ob.termsEnd = sql.size();
    bool termStart = true;
    for (qsizetype k = at + 2; k < t.size(); ++k) {
        const Token &x = t[k];
        if (x.depth == 0 && (isWord(sql, x, QLatin1String("limit")) || isWord(sql, x, QLatin1String("offset")))) {
            ob.termsEnd = x.begin;
            ob.hasLimit = true;
            break;
        }
        if (x.depth == 0 && x.kind == Token::Semicolon) {
            ob.termsEnd = x.begin;
            break;
        }
        // Tested at every depth: a parameter inside a function call depends on the statement's
        // bindings just as much.
        if (x.kind == Token::Param)
            ob.positional = true;
        // A term that is a bare number names a result column by position.
        if (x.depth == 0 && termStart && x.kind == Token::Number) {
            // In "order by 2 desc" a word follows the number, so it names a column; in "order by 2
            // + x" the plus sign is Other, so the 2 is part of an expression.
            const bool alone = k + 1 >= t.size() || t[k + 1].kind == Token::Comma
                               || t[k + 1].kind == Token::Semicolon || t[k + 1].kind == Token::Word;
            if (alone)
                ob.positional = true;
        }
        // Set again only by a top-level comma, so the 2 in "a + 2" is not taken for the start of a
        // term.
        termStart = x.depth == 0 && x.kind == Token::Comma;
    }
    ob.terms = sql.mid(ob.termsBegin, ob.termsEnd - ob.termsBegin).trimmed();
    if (ob.terms.isEmpty())
        return std::nullopt;
    return ob;
}

// Keeps the last direction word seen at the top level: "a desc, b" gives false, "a, b desc nulls
// last" gives true, as words other than asc and desc change nothing.
bool SqlOrderBy::lastTermDescending(const QString &terms)
{
    const QList<Token> t = tokens(terms);
    bool desc = false;
    for (const Token &x : t) {
        if (x.depth != 0)
            continue;
        if (x.kind == Token::Comma)
            desc = false; // a new term starts ascending
        else if (isWord(terms, x, QLatin1String("desc")))
            desc = true;
        else if (isWord(terms, x, QLatin1String("asc")))
            desc = false;
    }
    return desc;
}

} // namespace bv::server::data
