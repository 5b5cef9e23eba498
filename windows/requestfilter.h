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

// Applies the filter to text that reaches the field by any way other than a
// typed key (paste, middle click, drop, input method), so that pasted
// "08 00 03 01 40" becomes 0800030140 rather than something to be refused.
class RequestValidator : public QValidator
{
    Q_OBJECT

public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override;
};
