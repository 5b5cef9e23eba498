#include "requestfield.h"

#include "requestfilter.h"
#include "requesthistory.h"

#include "request.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>
#include <limits>

namespace {

// A request's digits come in pairs, so the longest one that can be sent has
// the even count at or below the limit.
constexpr qsizetype mostDigits = longestRequest / 2 * 2;

}

RequestField::RequestField(QWidget *parent) : QLineEdit(parent)
{
    setValidator(new RequestValidator(this));
    // The validator keeps the field to one digit more than a request can
    // have, so the too-long refusal still shows on Send; the field's own
    // limit would cut a paste short, before its separators were taken out.
    setMaxLength(std::numeric_limits<int>::max());
}

bool RequestField::insertFromOutside(const QString &text)
{
    const std::optional<QStringView> line = singleLine(text);
    if (!line) {
        refuse(QStringLiteral("Not pasted: the text has more than one line, and a request is one line."));
        return false;
    }
    QString kept = RequestFilter::admit(*line);
    if (kept.size() != line->size()) {
        // Not as the key filter would have let it in: text from outside.
        const OutsideText read = readOutsideText(*line);
        if (read.fault) {
            refuse(QStringLiteral("Not pasted: %1.").arg(read.fault->message()));
            return false;
        }
        kept = read.digits;
    }
    if (this->text().size() - selectedText().size() + kept.size() > longestRequest + 1) {
        refuse(QStringLiteral("Not pasted: a request has at most %1 digits.").arg(mostDigits));
        return false;
    }
    insert(kept);
    return true;
}

void RequestField::keyPressEvent(QKeyEvent *event)
{
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && recall(event->key())) {
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        pasteFrom(QClipboard::Clipboard);
        event->accept();
        return;
    }
    const QString typed = event->text();
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool printable = !typed.isEmpty() && std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.isPrint(); });
    if (shortcut || !printable) {
        // Editing keys, Enter and the other clipboard shortcuts work as in any field.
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

void RequestField::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    // The menu's Paste goes the way of every other paste. The standard menu
    // names none of its actions; its Paste is the one it connects to the
    // field's own paste slot (by name, so only by meta method can it be
    // told).
    const QMetaMethod triggered = QMetaMethod::fromSignal(&QAction::triggered);
    const QMetaMethod paste = QLineEdit::staticMetaObject.method(QLineEdit::staticMetaObject.indexOfSlot("paste()"));
    for (QAction *action : menu->actions()) {
        if (disconnect(action, triggered, this, paste)) {
            action->setObjectName(QStringLiteral("edit-paste"));
            connect(action, &QAction::triggered, this, [this] { pasteFrom(QClipboard::Clipboard); });
            break;
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void RequestField::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton && !isReadOnly() && QGuiApplication::clipboard()->supportsSelection()) {
        // Where the click was, over nothing selected, as any field pastes it.
        setCursorPosition(cursorPositionAt(event->position().toPoint()));
        pasteFrom(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void RequestField::dropEvent(QDropEvent *event)
{
    // Digits dragged within the field are the field's own already.
    if (event->source() == this || isReadOnly() || !event->mimeData()->hasText()) {
        QLineEdit::dropEvent(event);
        return;
    }
    setCursorPosition(cursorPositionAt(event->position().toPoint()));
    if (insertFromOutside(event->mimeData()->text()))
        event->acceptProposedAction();
    else
        event->ignore();
}

bool RequestField::recall(int key)
{
    if (!m_history || (key != Qt::Key_Up && key != Qt::Key_Down))
        return false;
    const auto recalled = key == Qt::Key_Up ? m_history->older(text()) : m_history->newer();
    // Recalled text comes in as pasted text does and can be undone like any
    // other change.
    if (recalled) {
        selectAll();
        insertFromOutside(*recalled);
        end(false);
    }
    return true;
}

void RequestField::pasteFrom(QClipboard::Mode mode)
{
    if (!isReadOnly())
        insertFromOutside(QGuiApplication::clipboard()->text(mode));
}

void RequestField::refuse(const QString &why)
{
    // Shown at the field, briefly, and gone at the next key: the field
    // itself stays as it was.
    QToolTip::showText(mapToGlobal(QPoint(0, height())), why, this);
}
