#pragma once

// Message markup: the small textual marks inside a message's content.
//
//   token         "![" kind "](" target ")"  or  "![" kind ":" name "](" target ")"
//                 kind is one or more of a-z; the name ends at the first "]", the target at the
//                 first ")"; nothing is escaped, and anything that breaks the form is plain text.
//   quote header  "> @" author "[id=" id "]: " quoted text, as the first line of the content.
//
// The functions are pure. The QByteArray forms work on UTF-8 bytes, and their positions and
// lengths count bytes; the QString forms give the same results on UTF-16 (every delimiter is
// ASCII, so the two agree on any text that converts cleanly). Character counts (previewText,
// utf8Prefix, quoteHeader) count code points, never splitting a sequence or a surrogate pair.

#include "core/model.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct MarkupToken
{
    qsizetype start = 0; // at the "!"
    qsizetype end = 0;   // one past the ")"
    QByteArray kind;
    QByteArray name;     // empty when the token has no ":" name part
    QByteArray target;
};

// One attachment token as (kind, url, name); url already passed through fixLink.
struct MarkupAttachment
{
    QByteArray kind;
    QByteArray url;
    QByteArray name;
};

// A reply-quote header read back from a content.
struct Quote
{
    bool found = false;
    QByteArray author;
    QByteArray messageId; // empty when the header has no "[id=…]" part
    QByteArray text;
};

// Finds the first token at or after byte position from.
bool nextToken(const QByteArray &content, qsizetype from, MarkupToken &token);

QList<MarkupAttachment> splitAttachments(const QByteArray &content);
QList<Attachment> splitAttachments(const QString &content);

// Moves addresses under the service's former media host to the current service address.
QByteArray fixLink(const QByteArray &address);
QString fixLink(const QString &address);

// The content with every token removed; blanks, tabs, CR and LF trimmed at both ends.
QByteArray stripTokens(const QByteArray &content);
QString stripTokens(const QString &content);

// "📷 Фото" and the like for the strongest attachment mark in the content; empty for none.
QByteArray attachmentLabel(const QByteArray &content);
QString attachmentLabel(const QString &content);

// One-line preview of a content, never empty, at most maximum characters plus an ellipsis.
QByteArray previewText(const QByteArray &content, int maximum);
QString previewText(const QString &content, int maximum);

// Runs of blank, tab, CR and LF become one blank; none at the ends.
QByteArray squeezeBlanks(const QByteArray &text);
// As squeezeBlanks, with vertical tab and form feed counted as white space too.
QByteArray squeezeSpaces(const QByteArray &text);
// Leading and trailing blanks and control characters 9 to 13 removed.
QByteArray trimSpaces(const QByteArray &text);
// The first count characters; a truncated final sequence is dropped.
QByteArray utf8Prefix(const QByteArray &text, int count);

// The header line (no line feed) that quotes a message in a reply; the quoted text is squeezed to
// one line of at most maximum characters, the ellipsis included.
QByteArray quoteHeader(const QByteArray &author, const QByteArray &messageId,
                       const QByteArray &text, int maximum);
QString quoteHeader(const QString &author, const QString &messageId, const QString &text,
                    int maximum);

// The same header read from UTF-16 text.
struct QuoteText
{
    bool found = false;
    QString author;
    QString messageId;
    QString text;
};

Quote parseQuote(const QByteArray &content);
QuoteText parseQuote(const QString &content);
// The content without its leading quote header lines; empty when nothing follows them.
QByteArray stripQuote(const QByteArray &content);
QString stripQuote(const QString &content);

// Where fixLink takes the service's address from: baseUrl unless a test installs another
// source; nullptr restores baseUrl.
void setServiceAddressSource(QString (*source)());
// The former media prefix that fixLink rewrites.
QByteArray oldMediaPrefix();
