#pragma once

#include <QPlainTextEdit>

// The response box. A reply is one run of hex pairs with no space in it, so
// the box would break it wherever the width ends, often inside a pair. It
// keeps the width its lines are broken at to an even number of characters
// instead (the font is fixed-pitch), so each line ends between two pairs;
// the text itself is never touched, so what the box holds is exactly the
// outcome. Text with spaces still breaks between words.
//
// The style draws no focus on a text box's frame, so the box draws it itself,
// in the colour the request field shows it in.
class ResponseField : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ResponseField(QWidget *parent = nullptr);

    // Characters a full line holds; always even.
    int lineColumns() const { return m_columns; }

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void alignLines();

    int m_columns = 0;
    int m_rightStrip = 0;  // the width left unused right of the lines
};
