#pragma once

#include <QClipboard>
#include <QLineEdit>

class RequestHistory;

// The one-line request field: typed keys pass the request filter one by one;
// text from outside (a paste by key or menu, a middle click, a drop, a
// recalled request) is taken from the paste itself and judged as a whole by
// the rule for text from outside; the caret goes to the end whenever the
// field gets the focus, ready for the next bytes. Up and Down walk through
// the earlier requests of a history, if it has one.
class RequestField : public QLineEdit
{
    Q_OBJECT

public:
    explicit RequestField(QWidget *parent = nullptr);

    // Not owned; none (the default) leaves Up and Down to the field.
    void setHistory(RequestHistory *history) { m_history = history; }

    // Puts `text` where the selection or the caret is, as a paste does:
    // "0x08, 0x00" goes in as 0800; text that would become a different
    // request than it reads, more than one line or more than a request can
    // hold changes nothing, and the field says why. True when it went in.
    bool insertFromOutside(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool recall(int key);
    void pasteFrom(QClipboard::Mode mode);
    void refuse(const QString &why);

    RequestHistory *m_history = nullptr;
};
