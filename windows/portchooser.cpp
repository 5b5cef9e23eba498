/*
 * An editable combo box for choosing a port by typing its name or picking it from a list with
 * several columns. Each opening of the list rebuilds it from the recent names and from what
 * m_source() finds at that moment. A pick and a finished edit both end in take(), which checks the
 * name and emits either portChosen() or nameRefused(). m_portName holds the name last accepted or
 * set from outside, and an emptied field falls back to it.
 */
#include "portchooser.h"

#include "portname.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

// Columns stays last, as its value, 4, is the number of columns. The header labels and the fields
// given to add() in refresh() follow this order.
enum Column { Device, Description, Usb, Serial, Columns };

}

PortChooser::PortChooser(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // A typed name is not completed into the name of a listed port.
    setCompleter(nullptr);
    auto *model = new QStandardItemModel(0, Columns, this);
    model->setHorizontalHeaderLabels({tr("Port"), tr("Description"), tr("USB"), tr("Serial number")});
    setModel(model);
    setModelColumn(Device);
    lineEdit()->setAccessibleName(tr("Port"));
    view()->setAccessibleName(tr("Ports"));

    // activated comes only from the operator's choice, so the setCurrentIndex(-1) in refresh()
    // does not end up in take().
    connect(this, &QComboBox::activated, this, [this](int row) { take(itemText(row)); });
    // editingFinished comes on Enter and also when the focus leaves. take() does not compare with
    // the name in use, so portChosen() can repeat it.
    connect(lineEdit(), &QLineEdit::editingFinished, this, [this] { take(lineEdit()->text().trimmed()); });
}

void PortChooser::setPortName(const QString &name)
{
    // Remembered even while the field has the focus and keeps its text; clearing the field then
    // brings this name back.
    m_portName = name;
    // Not over what the operator is typing.
    if (!lineEdit()->hasFocus())
        setEditText(name);
}

void PortChooser::showPopup()
{
    // Made when first needed: most runs never open the list, and a window
    // starts sooner without it.
    if (!m_columns) {
        m_columns = new QTreeView(this);
        m_columns->setAccessibleName(tr("Ports"));
        m_columns->setRootIsDecorated(false);
        m_columns->setAllColumnsShowFocus(true);
        m_columns->setUniformRowHeights(true);
        m_columns->header()->setStretchLastSection(false);
        m_columns->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        setView(m_columns);
    }
    // Comes after the view is made, since refresh() measures its columns, and before the base
    // class opens the popup, so that it opens with the new rows.
    refresh();
    QComboBox::showPopup();
}

void PortChooser::refresh()
{
    // Whatever is typed stays as it is while the list is rebuilt.
    const QString typed = currentText();
    auto *model = static_cast<QStandardItemModel *>(this->model());
    // Only the rows go; clear() would take the header labels with them.
    model->removeRows(0, model->rowCount());
    const auto add = [model](const QStringList &fields) {
        QList<QStandardItem *> row;
        for (const QString &field : fields) {
            auto *item = new QStandardItem(field);
            item->setEditable(false);
            row.append(item);
        }
        model->appendRow(row);
    };
    for (const QString &name : m_recent)
        add({name, tr("used before")});
    const QList<PortEntry> found = m_source();
    for (const PortEntry &port : found)
        add({port.device, port.description, port.usbId, port.serialNumber});
    if (found.isEmpty()) {
        auto *none = new QStandardItem(tr("No serial ports found; type a name, or socket://host:port"));
        // Disabled, so that this sentence cannot be picked and handed to take() as a port name. It
        // depends on the found ports alone and can stand below recent names.
        none->setEnabled(false);
        model->appendRow(none);
    }
    // Clearing the current row also clears the edit field, so the typed text is put back after it.
    setCurrentIndex(-1);
    setEditText(typed);
    // Wide enough for every column, not just the field's width.
    int width = 0;
    for (int column = 0; column < Columns; ++column) {
        m_columns->resizeColumnToContents(column);
        width += m_columns->columnWidth(column);
    }
    m_columns->setMinimumWidth(width + 4);
}

void PortChooser::take(const QString &text)
{
    if (text.isEmpty()) {
        setEditText(m_portName);
        return;
    }
    const PortNameCheck check = parsePortName(text);
    if (!check.name) {
        // The refused text stays in the field to be corrected, and m_portName keeps the earlier
        // name.
        emit nameRefused(check.error);
        return;
    }
    m_portName = text;
    setEditText(text);
    emit portChosen(text);
}
