// AboutWindow: fixed 375 x 240, laid out by hand like the rest of the program's fixed windows.
#include "AboutWindow.h"

#include <QLabel>
#include <QPushButton>

#include "Artwork.h"
#include "BuildSettings.h"
#include "LinkLabel.h"

// The child widgets belong to the dialog and go with it; only the two links are kept as members,
// for the accessors.
AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm_About"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(375, 240);
    // This call replaces the whole set of flags, so Qt::Dialog has to be named again beside the
    // hints.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(Artwork::Logo(96));
    picture->setGeometry(24, 28, 96, 96);

    auto* name = new QLabel(QStringLiteral("Clipwright"), this);
    name->setObjectName(QStringLiteral("ProductName"));
    // font() gives a copy, so the changes show only after setFont below.
    QFont big = name->font();
    big.setPixelSize(24);
    big.setWeight(QFont::DemiBold);
    name->setFont(big);
    name->setGeometry(144, 26, 210, 34);

    auto* caption = new QLabel(QStringLiteral("Version"), this);
    caption->setProperty("role", QStringLiteral("hint"));
    caption->setGeometry(145, 64, 56, 20);
    auto* ver = new QLabel(QString::fromLatin1(BuildSettings::Version), this);
    ver->setObjectName(QStringLiteral("ver"));
    // The caption ends at 145 + 56 = 201, two pixels before this label. The width is fixed at 60,
    // so a longer version text would be cut off.
    ver->setGeometry(203, 64, 60, 20);

    auto* blurb = new QLabel(QStringLiteral("Converts, clips, crops and merges\nvideo and audio files."), this);
    blurb->setProperty("role", QStringLiteral("hint"));
    // Ends at 88 + 36 = 124, level with the bottom of the picture (28 + 96).
    blurb->setGeometry(145, 88, 215, 36);

    mailLink_ = new LinkLabel(QString::fromLatin1(BuildSettings::SupportEmail), QStringLiteral("mailto:"), this);
    mailLink_->setObjectName(QStringLiteral("MailLink"));
    mailLink_->setGeometry(145, 136, 215, 20);
    webLink_ = new LinkLabel(QString::fromLatin1(BuildSettings::HomePage), QString(), this);
    webLink_->setObjectName(QStringLiteral("WebLink"));
    webLink_->setGeometry(145, 160, 215, 20);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    // Measured from the window's right and bottom edges, with margins of 24 and 18: x = 263, y =
    // 192. Change it together with setFixedSize.
    ok->setGeometry(375 - 24 - 88, 240 - 18 - 30, 88, 30);
    // accept() hides the dialog without destroying it, so the same object can be opened again.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
