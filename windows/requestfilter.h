#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <QValidator>

#include <optional>

// What the request field lets in: hex digits and the full stop as they are,
// a-f as A-F, nothing else. The full stop is let in because operators use it
// as a placeholder; the exchange refuses to send a request that holds one.
namespace RequestFilter {

std::optional<QChar> admit(QChar c);
QString admit(QStringView text);

}

// Text that reaches the field by any way other than a typed key (paste,
// middle click, drop, input method) is taken by the rule for text from
// outside: pasted "0x08, 0x00" becomes 0800, and text that would become a
// different request than it reads, or one longer than can be sent, is not
// let in at all; refused() says why.
class RequestValidator : public QValidator
{
    Q_OBJECT

public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override;

    // The field's text as it stood before the change being validated, which
    // tells the inserted piece apart from what was there.
    void remember(const QString &text) { m_previous = text; }

signals:
    void refused(const QString &why) const;

private:
    QString m_previous;
};
