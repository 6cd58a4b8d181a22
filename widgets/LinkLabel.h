// An underlined label that opens an address when clicked (or Enter on it) and lights up under the
// mouse or the keyboard focus.
#pragma once

#include <QColor>
#include <QLabel>

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    // urlPrefix goes in front of the label's text to make the address ("mailto:" or nothing).
    LinkLabel(const QString& text, const QString& urlPrefix, QWidget* parent = nullptr);

    QColor CurrentColour() const;
    QString Address() const;
    // Opens the address, as a click or Enter does.
    void Activate();

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void SetColour(const QColor& colour);

    QString urlPrefix_;
};
