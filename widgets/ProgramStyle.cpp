// Fusion with a dark palette and one style sheet: every window of the program gets its look here.
#include "ProgramStyle.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>

namespace ProgramStyle {
namespace {

const char* const StyleSheet = R"(
QMainWindow, QDialog { background: #23272f; }
QMenuBar { background: #2b303a; border-bottom: 1px solid #3e4552; padding: 2px 4px; }
QMenuBar::item { padding: 4px 10px; border-radius: 4px; background: transparent; }
QMenuBar::item:selected { background: #3a4252; }
QMenu { background: #2b303a; border: 1px solid #3e4552; padding: 4px; }
QMenu::item { padding: 5px 28px 5px 26px; border-radius: 4px; }
QMenu::item:selected { background: #7389ca; color: white; }
QMenu::item:disabled { color: #626977; }
QMenu::separator { height: 1px; background: #3e4552; margin: 4px 8px; }
QMenu::indicator { width: 14px; height: 14px; left: 6px; }

QLabel { color: #e4e8f0; background: transparent; }
QLabel[role="caption"] { color: #969eae; font-size: 11px; font-weight: 600; letter-spacing: 1px; }
QLabel[role="hint"] { color: #969eae; }
QLabel[role="field"] { color: #b9c1d0; }

QFrame#Panel1 { background: black; border: 1px solid #3e4552; border-radius: 6px; }
QFrame#PlayerBar, QFrame#SettingsPanel { background: #2b303a; border: 1px solid #3e4552; border-radius: 6px; }

QPushButton, QToolButton {
    color: #e4e8f0; background: #363c49; border: 1px solid #4a5262; border-radius: 5px;
    padding: 3px 10px;
}
QPushButton:hover, QToolButton:hover { background: #414958; border-color: #7389ca; }
QPushButton:pressed, QToolButton:pressed { background: #2d323d; }
QPushButton:disabled, QToolButton:disabled { color: #626977; background: #2c313b; border-color: #383e4a; }
QPushButton:default { border-color: #7389ca; }

QPushButton#StartButton {
    color: white; font-size: 18px; font-weight: 600; border: 1px solid #8ea2e0; border-radius: 10px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #8aa0e2, stop:1 #5a68bd);
    padding: 6px 18px; text-align: center;
}
QPushButton#StartButton:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #9db0ec, stop:1 #6878cc);
}
QPushButton#StartButton:pressed { background: #5a68bd; }
QPushButton#StartButton:disabled { color: #8c93a3; background: #363c49; border-color: #454c5a; }

QPushButton#LogoAddButton {
    color: white; font-size: 14px; font-weight: 600; border: 1px solid #8ea2e0; border-radius: 8px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #8aa0e2, stop:1 #5a68bd);
    padding: 8px 22px;
}
QPushButton#LogoAddButton:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #9db0ec, stop:1 #6878cc);
}

QLineEdit, QComboBox {
    color: #e4e8f0; background: #1e2128; border: 1px solid #4a5262; border-radius: 4px;
    padding: 2px 6px; selection-background-color: #7389ca;
}
QLineEdit:read-only { color: #c6ccd8; }
QLineEdit:focus, QComboBox:focus { border-color: #7389ca; }
QComboBox:disabled { color: #626977; border-color: #383e4a; }
QComboBox::drop-down { border: none; width: 18px; }
QComboBox QAbstractItemView { background: #2b303a; border: 1px solid #3e4552; selection-background-color: #7389ca; }

QTreeView { background: #1e2128; alternate-background-color: #23262e; border: 1px solid #3e4552;
    border-radius: 6px; color: #e4e8f0; selection-background-color: #465680; }
QHeaderView::section { background: #2b303a; color: #b9c1d0; border: none; border-right: 1px solid #3e4552;
    padding: 4px 6px; }

QWidget#MAIN_LOGO { border: 1px solid #3e4552; border-radius: 6px; }
QWidget#profile_bar { border-radius: 4px; }

QMessageBox { background: #2b303a; }
QMessageBox QLabel { color: #e4e8f0; }

QToolTip { color: #e4e8f0; background: #2b303a; border: 1px solid #7389ca; padding: 4px; }
)";

}  // namespace

void Apply(QApplication& app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette;
    palette.setColor(QPalette::Window, Window);
    palette.setColor(QPalette::WindowText, Text);
    palette.setColor(QPalette::Base, Base);
    palette.setColor(QPalette::AlternateBase, Panel);
    palette.setColor(QPalette::Text, Text);
    palette.setColor(QPalette::Button, Panel);
    palette.setColor(QPalette::ButtonText, Text);
    palette.setColor(QPalette::Highlight, Accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, Panel);
    palette.setColor(QPalette::ToolTipText, Text);
    palette.setColor(QPalette::PlaceholderText, TextMuted);
    palette.setColor(QPalette::Link, Accent);
    palette.setColor(QPalette::BrightText, Qt::white);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, TextDisabled);
    app.setPalette(palette);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    app.setFont(font);
    app.setStyleSheet(QString::fromLatin1(StyleSheet));
}
}  // namespace ProgramStyle
