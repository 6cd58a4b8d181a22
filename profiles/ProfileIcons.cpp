// Profile badges and group symbols, painted at run time.
#include "ProfileIcons.h"

#include <QFont>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Selects the drawing path in DrawBadge. Phone, Tablet and Console paint their own outline and
// return early; Video, Audio and Flash share one rounded tile and differ only in its decoration.
enum class Kind { Video, Audio, Flash, Phone, Tablet, Console };

struct Badge {
    // An empty string and a null pointer mean different things here: empty is a deliberate "no
    // text", while null makes DrawBadge use its fallback label.
    const char* label;
    // Written as 0xRRGGBB with a zero alpha byte. It must pass through QColor(QRgb), which ignores
    // that byte and gives an opaque colour.
    QRgb color;
    Kind kind;
};

// The table is built on the first call and lives until the program ends, so references and
// iterators into it stay valid. Keys must be upper case, because both lookups upper-case the name
// first; a mixed-case key would never be found.
const QHash<QString, Badge>& Badges()
{
    static const QHash<QString, Badge> badges{
        {"ICONMP4", {"MP4", 0x2f6fd0, Kind::Video}},   {"ICONHEVC", {"HEVC", 0x1b4f9c, Kind::Video}},
        {"ICONMKV", {"MKV", 0x5a3fa8, Kind::Video}},   {"ICONWEBM", {"WebM", 0x2e8b57, Kind::Video}},
        {"ICONAVI", {"AVI", 0x3d6b8f, Kind::Video}},   {"ICONDIVX", {"DivX", 0x25507a, Kind::Video}},
        {"ICONXVID", {"Xvid", 0x8a2d3b, Kind::Video}}, {"ICONWMV", {"WMV", 0x1f7fb8, Kind::Video}},
        {"ICONMOV", {"MOV", 0x56606b, Kind::Video}},   {"ICONMPG", {"MPG", 0x7a5c1e, Kind::Video}},
        {"ICONDVD", {"DVD", 0x333a45, Kind::Video}},   {"ICONTS", {"TS", 0x3b7d78, Kind::Video}},
        {"ICONOGV", {"OGV", 0x9c5b1a, Kind::Video}},   {"ICON3GP", {"3GP", 0x4c8a2c, Kind::Phone}},
        {"ICONPSP", {"PSP", 0x22262e, Kind::Console}}, {"ICONPS3", {"PS3", 0x0d3b7a, Kind::Console}},
        {"ICONPHONE", {"", 0x2f6fd0, Kind::Phone}},    {"ICONTABLET", {"", 0x3a4f6a, Kind::Tablet}},
        {"ICONRM", {"RM", 0x1d5fa0, Kind::Video}},     {"ICONAV1", {"AV1", 0x1f8a70, Kind::Video}},
        {"ICONMP3", {"MP3", 0xd9711c, Kind::Audio}},   {"ICONAAC", {"AAC", 0xc4462c, Kind::Audio}},
        {"ICONM4A", {"M4A", 0xb8336a, Kind::Audio}},   {"ICONWAV", {"WAV", 0x2b8a8a, Kind::Audio}},
        {"ICONAIFF", {"AIFF", 0x6b6b6b, Kind::Audio}}, {"ICONWMA", {"WMA", 0x1f7fb8, Kind::Audio}},
        {"ICONFLAC", {"FLAC", 0x4f5fa8, Kind::Audio}}, {"ICONOGG", {"OGG", 0x9c5b1a, Kind::Audio}},
        {"ICONOPUS", {"Opus", 0x4c8a2c, Kind::Audio}}, {"ICONAC3", {"AC3", 0x333a45, Kind::Audio}},
        {"ICONMP2", {"MP2", 0x8a6d1a, Kind::Audio}},
        {"ICONFLV", {"FLV", 0xc0292b, Kind::Flash}},   {"ICONSWF", {"SWF", 0xa3161f, Kind::Flash}},
    };
    return badges;
}

// The factor is a percentage: 135 gives a colour 35% brighter, 100 leaves it unchanged.
QColor Lighter(QRgb rgb, int f)
{
    return QColor(rgb).lighter(f);
}

void DrawLabel(QPainter& p, const QRectF& r, const QString& label, qreal s)
{
    if (label.isEmpty())
        return;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    // Labels of four or more letters get a smaller font so that they fit the same width. At s =
    // 32, "MP4" gets int(10.88) = 10 pixels and "HEVC" int(8.64) = 8. At s = 16 both would fall
    // below 6, so the lower limit applies.
    font.setPixelSize(qMax(6, int(s * (label.size() >= 4 ? 0.27 : 0.34))));
    p.setFont(font);
    p.setPen(QColor(0, 0, 0, 90));
    // The translucent black copy, one pixel lower, has to come before the white text so that it
    // shows as a shadow and keeps the letters readable on light fills.
    p.drawText(r.translated(0, 1), Qt::AlignCenter, label);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, label);
}

// Point "at" is the top left corner and s the scale of the note alone, not of the pixmap, which
// lets the audio badge and the Common Audio symbol share it. The head ends at 0.94 s. The painter
// is left without a pen and with brush c.
void DrawNote(QPainter& p, const QPointF& at, qreal s, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(at.x(), at.y() + s * 0.62, s * 0.42, s * 0.32));
    // The stem spans 0.32 to 0.42 of s, so its right edge meets the right edge of the head, and
    // the flag starts from that same edge.
    p.drawRect(QRectF(at.x() + s * 0.32, at.y(), s * 0.1, s * 0.78));
    QPainterPath flag;
    flag.moveTo(at.x() + s * 0.42, at.y());
    flag.cubicTo(at.x() + s * 0.7, at.y() + s * 0.1, at.x() + s * 0.75, at.y() + s * 0.35, at.x() + s * 0.6, at.y() + s * 0.5);
    flag.cubicTo(at.x() + s * 0.62, at.y() + s * 0.32, at.x() + s * 0.55, at.y() + s * 0.22, at.x() + s * 0.42, at.y() + s * 0.2);
    p.drawPath(flag);
}

// Paints one badge into the square from 0 to s. All measures are fractions of s, so the same code
// serves any icon size. Pen, brush and font are changed and not restored.
void DrawBadge(QPainter& p, qreal s, const Badge& b, const QString& fallbackLabel)
{
    const QRgb rgb = b.color;
    // The gradient runs over the whole square rather than the body, so a shape that starts lower
    // begins with a slightly darker shade.
    QLinearGradient fill(0, 0, 0, s);
    fill.setColorAt(0, Lighter(rgb, 135));
    fill.setColorAt(1, QColor(rgb));
    const QString label = b.label ? QString::fromLatin1(b.label) : fallbackLabel;
    switch (b.kind) {
    case Kind::Phone:
    case Kind::Tablet: {
        const QRectF body = b.kind == Kind::Phone ? QRectF(s * 0.22, s * 0.04, s * 0.56, s * 0.92)
                                                  : QRectF(s * 0.08, s * 0.14, s * 0.84, s * 0.72);
        p.setPen(QPen(QColor(rgb).darker(140), s / 32.0));
        p.setBrush(QColor(40, 44, 52));
        p.drawRoundedRect(body, s * 0.1, s * 0.1);
        const qreal m = s * 0.07;
        // The screen is inset more at the top and bottom than at the sides, leaving a device
        // frame. For a phone at s = 100 the body is 56 by 92 and the screen 42 by 72.4.
        const QRectF screen = body.adjusted(m, m * 1.4, -m, -m * 1.4);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRect(screen);
        if (label.isEmpty()) {
            // A play triangle on the screen.
            QPainterPath play;
            const QPointF c = screen.center();
            play.moveTo(c.x() - s * 0.08, c.y() - s * 0.11);
            play.lineTo(c.x() + s * 0.12, c.y());
            play.lineTo(c.x() - s * 0.08, c.y() + s * 0.11);
            play.closeSubpath();
            p.setBrush(Qt::white);
            p.drawPath(play);
        } else {
            // The text may use the full body width, since the screen alone is narrow for three
            // letters on a phone.
            DrawLabel(p, screen.adjusted(-m, 0, m, 0), label, s);
        }
        return;
    }
    case Kind::Console: {
        const QRectF body(s * 0.02, s * 0.24, s * 0.96, s * 0.52);
        p.setPen(QPen(QColor(rgb).darker(150), s / 32.0));
        p.setBrush(fill);
        p.drawRoundedRect(body, s * 0.24, s * 0.24);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 70));
        p.drawEllipse(QRectF(s * 0.08, s * 0.4, s * 0.14, s * 0.14));
        p.drawEllipse(QRectF(s * 0.78, s * 0.4, s * 0.14, s * 0.14));
        DrawLabel(p, body.adjusted(s * 0.16, 0, -s * 0.16, 0), label, s);
        return;
    }
    // Listed without a default, so that a compiler can warn when a new Kind is not handled here.
    case Kind::Video:
    case Kind::Audio:
    case Kind::Flash:
        break;
    }
    const QRectF body(s * 0.03, s * 0.1, s * 0.94, s * 0.8);
    p.setPen(QPen(QColor(rgb).darker(150), s / 32.0));
    p.setBrush(fill);
    p.drawRoundedRect(body, s * 0.14, s * 0.14);
    p.setPen(Qt::NoPen);
    QRectF labelRect = body;
    if (b.kind == Kind::Video) {
        // Film-strip perforations along both edges.
        p.setBrush(QColor(255, 255, 255, 150));
        const qreal hole = s * 0.09;
        // At s = 100 the holes start at x = 10, 28, 46, 64 and 82, and the last ends at 91, inside
        // the body's right edge at 97.
        for (int i = 0; i < 5; ++i) {
            const qreal x = body.left() + s * 0.07 + i * s * 0.18;
            p.drawRoundedRect(QRectF(x, body.top() + s * 0.04, hole, hole * 0.8), 1, 1);
            p.drawRoundedRect(QRectF(x, body.bottom() - s * 0.04 - hole * 0.8, hole, hole * 0.8), 1, 1);
        }
        // Keeps the text between the two rows of holes: at s = 100 they end at 21.2 and resume at
        // 78.8, and the label has 22 to 78.
        labelRect = body.adjusted(0, s * 0.12, 0, -s * 0.12);
    } else if (b.kind == Kind::Audio) {
        DrawNote(p, QPointF(body.left() + s * 0.06, body.top() + s * 0.07), s * 0.26, QColor(255, 255, 255, 200));
        // Moves the label's centre down and to the right, away from the note in the top left
        // corner.
        labelRect = body.adjusted(s * 0.06, s * 0.2, 0, 0);
    } else {
        // Flash: a bright swoosh behind the letters.
        QPainterPath swoosh;
        swoosh.moveTo(body.left() + s * 0.1, body.bottom() - s * 0.1);
        swoosh.cubicTo(body.left() + s * 0.4, body.bottom() - s * 0.1, body.left() + s * 0.5, body.top() + s * 0.1,
                       body.right() - s * 0.08, body.top() + s * 0.12);
        p.setPen(QPen(QColor(255, 210, 200, 120), s * 0.09, Qt::SolidLine, Qt::RoundCap));
        // Without this the open curve would be filled as if its ends were joined.
        p.setBrush(Qt::NoBrush);
        p.drawPath(swoosh);
        p.setPen(Qt::NoPen);
    }
    DrawLabel(p, labelRect, label, s);
}

QPixmap NewPixmap(int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents, so it is cleared before a painter opens on it; the area
    // outside the shapes then stays transparent.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

// Ignores case. False means ProfileIconPixmap would still return a picture, but the generic grey
// one.
bool IsKnownProfileIcon(const QString& iconName)
{
    return Badges().contains(iconName.toUpper());
}

QPixmap ProfileIconPixmap(const QString& iconName, int size)
{
    QPixmap pixmap = NewPixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const auto it = Badges().constFind(iconName.toUpper());
    if (it != Badges().constEnd()) {
        DrawBadge(p, size, *it, {});
    } else {
        // An unknown name becomes a grey video tile labelled with its first four letters after the
        // prefix: "iconmyformat" gives "MYFORMAT", then "MYFO". A bare "ICON" gives a tile without
        // text.
        QString label = iconName.toUpper();
        if (label.startsWith(QLatin1String("ICON")))
            label = label.mid(4);
        DrawBadge(p, size, Badge{nullptr, 0x6a7480, Kind::Video}, label.left(4));
    }
    return pixmap;
}

// Groups 0 to 3 have their own symbols; every other number, negative ones included, gets the User
// Defined person.
QPixmap GroupIconPixmap(int group, int size)
{
    QPixmap pixmap = NewPixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    switch (group) {
    case 0: {  // Recent: a clock
        p.setPen(QPen(QColor(40, 118, 212), s * 0.1));
        p.setBrush(QColor(235, 243, 252));
        p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
        p.setPen(QPen(QColor(40, 61, 81), s * 0.1, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.5, s * 0.24));
        // With the other hand pointing straight up, the clock reads about four.
        p.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.7, s * 0.6));
        break;
    }
    case 1: {  // Common Video: a film frame with a play sign
        QLinearGradient g(0, 0, 0, s);
        g.setColorAt(0, QColor(90, 150, 230));
        g.setColorAt(1, QColor(40, 100, 190));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(s * 0.04, s * 0.16, s * 0.92, s * 0.68), s * 0.12, s * 0.12);
        QPainterPath play;
        play.moveTo(s * 0.4, s * 0.32);
        play.lineTo(s * 0.68, s * 0.5);
        play.lineTo(s * 0.4, s * 0.68);
        play.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(play);
        break;
    }
    case 2:  // Common Audio: a note
        DrawNote(p, QPointF(s * 0.18, s * 0.06), s * 0.86, QColor(217, 113, 28));
        break;
    case 3: {  // SWF Video: a red tile with a flash "f"
        QLinearGradient g(0, 0, 0, s);
        g.setColorAt(0, QColor(232, 70, 60));
        g.setColorAt(1, QColor(170, 20, 30));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88), s * 0.18, s * 0.18);
        QPainterPath f;
        f.moveTo(s * 0.72, s * 0.22);
        f.cubicTo(s * 0.45, s * 0.18, s * 0.42, s * 0.4, s * 0.44, s * 0.56);
        f.cubicTo(s * 0.46, s * 0.74, s * 0.36, s * 0.82, s * 0.24, s * 0.8);
        p.setPen(QPen(Qt::white, s * 0.12, Qt::SolidLine, Qt::RoundCap));
        // The "f" is made of strokes only; a brush left set would fill the inside of its curve.
        p.setBrush(Qt::NoBrush);
        p.drawPath(f);
        p.drawLine(QPointF(s * 0.3, s * 0.48), QPointF(s * 0.64, s * 0.48));
        break;
    }
    default: {  // User Defined: a person
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(76, 138, 44));
        p.drawEllipse(QRectF(s * 0.32, s * 0.06, s * 0.36, s * 0.36));
        QPainterPath body;
        body.moveTo(s * 0.1, s * 0.96);
        // The control points at 0.5 s pull the shoulders up to only about 0.615 s, which leaves a
        // gap below the head, whose lower edge is at 0.42 s.
        body.cubicTo(s * 0.1, s * 0.5, s * 0.9, s * 0.5, s * 0.9, s * 0.96);
        body.closeSubpath();
        p.drawPath(body);
        break;
    }
    }
    return pixmap;
}
