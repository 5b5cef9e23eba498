#pragma once

#include <QLineEdit>

// The one-line request field: typed keys pass the request filter one by one,
// everything else that enters is filtered as a whole, and the caret goes to
// the end whenever the field gets the focus, ready for the next bytes.
class RequestField : public QLineEdit
{
    Q_OBJECT

public:
    explicit RequestField(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
};
