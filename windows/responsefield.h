#pragma once

#include <QPlainTextEdit>

// The response box. A reply is one run of hex pairs with no space in it, so
// the box would break it wherever the width ends, often inside a pair. It
// keeps the width its lines are broken at to an even number of characters
// instead (the font is fixed-pitch), so each line ends between two pairs;
// the text itself is never touched, so what the box holds is exactly the
// outcome. Text with spaces still breaks between words.
class ResponseField : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ResponseField(QWidget *parent = nullptr);

    // Characters a full line holds; always even.
    int lineColumns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void alignLines();

    int m_columns = 0;
};
