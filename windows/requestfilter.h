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

// The field's last guard: text that reaches it by a way the field does not
// take as a paste (an input method's commit) is held to what the key filter
// lets in, and to one digit more than a request can have.
class RequestValidator : public QValidator
{
    Q_OBJECT

public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override;
};
