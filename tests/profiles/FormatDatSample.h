// Builds format.dat texts for the tests: one well-formed profile block with optional lines chosen
// per case, so malformed variants differ from a good file in exactly one place.
#pragma once

#include <QString>
#include <QStringList>

// All values are kept as text, even the numeric ones, so that a test can put in something that is
// no number. With nothing changed, the defaults make a block that loads.
struct TSampleProfile {
    QString id = QStringLiteral("1");
    QString extension = QStringLiteral(".mp4");
    QString variant = QStringLiteral("");
    QString icon = QStringLiteral("ICONMP4");
    QString category = QStringLiteral("1");
    QString name = QStringLiteral("MP4 Video");
    QString description = QStringLiteral("Plays everywhere.");
    QStringList optionalLists;     // lines between ChannelList and the closing line
    QString width = QStringLiteral("640");
    QString height = QStringLiteral("480");
    QString frameRate = QStringLiteral("29970");
    QStringList optionalValues;    // lines between Zoom and the two closing lines
};

// Values go in as they are, without escaping. A block has 24 lines when no optional ones are
// given: ten up to ChannelList, twelve from the closing Text line to Zoom, and two closing lines.
// Adding or moving a line shifts the line numbers that a test may expect in an error message.
inline QStringList SampleLines(const TSampleProfile& p)
{
    QStringList lines;
    lines << QStringLiteral("<Format Id=\"%1\" Extension=\"%2\" Variant=\"%3\" Icon=\"%4\" categoryid=\"%5\">")
                 .arg(p.id, p.extension, p.variant, p.icon, p.category)
          << QStringLiteral("  <Name>%1</Name>").arg(p.name) << QStringLiteral("  <Text>")
          << QStringLiteral("  <Description>%1</Description>").arg(p.description)
          << QStringLiteral("  <SizeList>320*240,640*480</SizeList>")
          << QStringLiteral("  <FrameRateList>25 fps,29.97 fps</FrameRateList>")
          << QStringLiteral("  <VideoBitrateList>768 kbps,1500 kbps</VideoBitrateList>")
          << QStringLiteral("  <AudioBitrateList>96 kbps,128 kbps</AudioBitrateList>")
          << QStringLiteral("  <SampleRateList>44100 Hz,48000 Hz</SampleRateList>")
          << QStringLiteral("  <ChannelList>1 Channel Mono,2 Channels Stereo</ChannelList>");
    lines << p.optionalLists;
    lines << QStringLiteral("  </Text>") << QStringLiteral("  <Width>%1</Width>").arg(p.width)
          << QStringLiteral("  <Values>") << QStringLiteral("  <Height>%1</Height>").arg(p.height)
          << QStringLiteral("  <Video_Bitrate>1500000</Video_Bitrate>")
          << QStringLiteral("  <Frame_Rate>%1</Frame_Rate>").arg(p.frameRate)
          << QStringLiteral("  <Sample_Rate>44100</Sample_Rate>") << QStringLiteral("  <Audio_Bitrate>128000</Audio_Bitrate>")
          << QStringLiteral("  <Channels>2</Channels>") << QStringLiteral("  <Interpolation>1</Interpolation>")
          << QStringLiteral("  <ResizeStyle>2</ResizeStyle>") << QStringLiteral("  <Zoom>3</Zoom>");
    lines << p.optionalValues;
    lines << QStringLiteral("  </Values>") << QStringLiteral("</Format>");
    return lines;
}

inline QString SampleFile(const QList<TSampleProfile>& profiles, const QString& eol = QStringLiteral("\n"),
                          bool closed = true)
{
    QStringList lines{QStringLiteral("<Product name=\"Clipwright\">")};
    for (const TSampleProfile& p : profiles)
        lines << SampleLines(p);
    if (closed)
        lines << QStringLiteral("</Product>");
    // join puts eol only between lines, so one more is added to end the last line as well.
    return lines.join(eol) + eol;
}
