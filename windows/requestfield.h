#pragma once

#include <QLineEdit>

class RequestHistory;

// The one-line request field: typed keys pass the request filter one by one,
// everything else that enters is filtered as a whole, and the caret goes to
// the end whenever the field gets the focus, ready for the next bytes. Up
// and Down walk through the earlier requests of a history, if it has one.
class RequestField : public QLineEdit
{
    Q_OBJECT

public:
    explicit RequestField(QWidget *parent = nullptr);

    // Not owned; none (the default) leaves Up and Down to the field.
    void setHistory(RequestHistory *history) { m_history = history; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    bool recall(int key);

    RequestHistory *m_history = nullptr;
};
