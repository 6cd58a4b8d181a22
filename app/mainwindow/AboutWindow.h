// About window TForm_About: the program's picture, its version and the two contact links.
#pragma once

#include <QDialog>

class LinkLabel;
class QLabel;

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    LinkLabel* MailLink() const { return mailLink_; }
    LinkLabel* WebLink() const { return webLink_; }

private:
    LinkLabel* mailLink_;
    LinkLabel* webLink_;
};
