#include "requestfield.h"

#include "requestfilter.h"
#include "requesthistory.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <algorithm>
#include <limits>

RequestField::RequestField(QWidget *parent) : QLineEdit(parent)
{
    setValidator(new RequestValidator(this));
    // No limit of the field's own: the exchange says when a request is too
    // long to send.
    setMaxLength(std::numeric_limits<int>::max());
}

void RequestField::keyPressEvent(QKeyEvent *event)
{
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && recall(event->key())) {
        event->accept();
        return;
    }
    const QString typed = event->text();
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool printable = !typed.isEmpty() && std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.isPrint(); });
    if (shortcut || !printable) {
        // Editing keys, Enter and the clipboard shortcuts work as in any field.
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Typed keys are filtered here rather than left to the validator: when a
    // validator changes the text, Qt drops the undo step, so an upper-cased
    // letter could not be taken back.
    const QString admitted = RequestFilter::admit(typed);
    if (admitted == typed)
        QLineEdit::keyPressEvent(event);
    else if (!admitted.isEmpty())
        insert(admitted);
    event->accept();
}

void RequestField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // Coming back from the field's own context menu is not a new visit.
    if (event->reason() != Qt::PopupFocusReason)
        end(false);
}

bool RequestField::recall(int key)
{
    if (!m_history || (key != Qt::Key_Up && key != Qt::Key_Down))
        return false;
    const auto recalled = key == Qt::Key_Up ? m_history->older(text()) : m_history->newer();
    // Recalled text comes in as pasted text does, through the filter, and
    // can be undone like any other change.
    if (recalled) {
        selectAll();
        insert(*recalled);
    }
    return true;
}
