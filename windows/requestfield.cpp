#include "requestfield.h"

#include "requestfilter.h"
#include "requesthistory.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QToolTip>

#include <algorithm>
#include <limits>

RequestField::RequestField(QWidget *parent) : QLineEdit(parent)
{
    auto *validator = new RequestValidator(this);
    setValidator(validator);
    connect(this, &QLineEdit::textChanged, validator, &RequestValidator::remember);
    // Shown at the field, briefly, and gone at the next key: the field
    // itself stays as it was.
    connect(validator, &RequestValidator::refused, this,
            [this](const QString &why) { QToolTip::showText(mapToGlobal(QPoint(0, height())), why, this); });
    // The validator keeps the field to one digit more than a request can
    // have, so the too-long refusal still shows; the field's own limit
    // would cut a paste short, before its separators were taken out.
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
        end(false);
    }
    return true;
}
