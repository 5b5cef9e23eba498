#include "accessibleroles.h"

#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace {

// The port row's box: the toolkit names an editable box by its text on
// this platform, and leaves its label to a relation; a reader that reads
// the name says the port twice and never "Port".
class NamedComboBox : public QAccessibleWidget
{
public:
    explicit NamedComboBox(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        const auto *box = static_cast<const QComboBox *>(widget());
        if (t == QAccessible::Value)
            return box->isEditable() ? box->lineEdit()->text() : box->currentText();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {showMenuAction()}; }

    void doAction(const QString &action) override
    {
        if (action == showMenuAction())
            static_cast<QComboBox *>(widget())->showPopup();
    }
};

QAccessibleInterface *roleFor(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (className == u"FrmMain")
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == u"QFrame" && object->objectName() == u"fra1")
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    if (className == u"PortChooser")
        return new NamedComboBox(static_cast<QComboBox *>(widget));
    if (className == u"Announcer")
        return new QAccessibleWidget(widget, QAccessible::Notification);
    return nullptr;
}

}

void installAccessibleRoles()
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFor);
        return true;
    }();
    Q_UNUSED(installed);
}
