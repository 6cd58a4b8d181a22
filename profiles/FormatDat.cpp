// format.dat parsing: every line position is fixed, except two runs of optional lines that are
// recognised by their element names, in a fixed order.
#include "FormatDat.h"

#include "TrackRules.h"

#include <algorithm>

namespace {

// Raised inside the parser only; turned into the error text at the top.
struct TParseError {
    // The complete text for the user, line number included; ParseFormatDat passes it on unchanged.
    QString message;
};

// Walks the lines with one cursor, current_. Line and Optional only look at the current line,
// while Element, Skip and ReadAttributes also step past what they read. A mismatch throws through
// Fail, so the reading methods return plain values and need no error checks between them.
class TFormatDatReader {
public:
    explicit TFormatDatReader(const QStringList& lines) : lines_(lines) {}

    // Appends profiles until a line between two of them contains the end mark; what follows that
    // line is not read. A header followed directly by the end mark gives no profile and no error,
    // which is why TProfileCatalogue::Load tests for an empty result.
    void ReadAll(std::vector<TFormat>& out)
    {
        current_ = 1;  // the first line is a header and never examined
        for (;;) {
            if (current_ >= lines_.size())
                Fail(current_, QStringLiteral("the file ends without a \"</Product>\" line"));
            if (lines_[current_].contains(QLatin1String("</Product>")))
                return;
            out.push_back(ReadProfile());
        }
    }

private:
    // Every read of a required line passes here, so a file cut off inside a profile gives an error
    // instead of an index past the list. The argument serves the message only.
    const QString& Line(const char* what)
    {
        if (current_ >= lines_.size())
            Fail(current_, QStringLiteral("the file ends inside a profile (expected %1, and no \"</Product>\" line)")
                                .arg(QLatin1String(what)));
        return lines_[current_];
    }

    // The skipped lines must exist, but their content is not compared with anything.
    void Skip(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            Line("a closing line");
            ++current_;
        }
    }

    // The text after the first '>' up to the next '<' (to the line's end when there is none).
    QString Element(const char* what)
    {
        // The tag's name is not compared with the expected one: position alone decides which field
        // a line fills.
        const QString& line = Line(what);
        const int open = line.indexOf(QLatin1Char('>'));
        if (open < 0)
            Fail(current_, QStringLiteral("expected the element %1, found \"%2\"").arg(QLatin1String(what), line.trimmed()));
        // For <Width>320</Width> the '>' is at 6 and the next '<' at 10, so 3 characters from
        // position 7 are taken: 320.
        int close = line.indexOf(QLatin1Char('<'), open + 1);
        if (close < 0)
            close = line.size();
        ++current_;
        return line.mid(open + 1, close - open - 1);
    }

    // Spaces around the number are accepted; an empty element is an error, not 0.
    qint32 Integer(const QString& text, int lineIndex, const char* what)
    {
        bool ok = false;
        const qint32 value = text.trimmed().toInt(&ok, 10);
        if (!ok)
            Fail(lineIndex, QStringLiteral("%1 must be a whole number, found \"%2\"").arg(QLatin1String(what), text));
        return value;
    }

    qint32 IntegerElement(const char* what)
    {
        // Kept before Element moves the cursor, so that an error names the line of the number and
        // not the one after it.
        const int lineIndex = current_;
        return Integer(Element(what), lineIndex, what);
    }

    TRateMode RateModeElement()
    {
        const int lineIndex = current_;
        const QString text = Element("RateControl").trimmed();
        if (text == QLatin1String("Bit rate"))
            return TRateMode::Bitrate;
        if (text == QLatin1String("Quality"))
            return TRateMode::Quality;
        Fail(lineIndex, QStringLiteral("RateControl must be \"Bit rate\" or \"Quality\", found \"%1\"").arg(text));
    }

    // Optional line: taken when the current line contains the marker.
    bool Optional(const char* marker)
    {
        if (current_ < lines_.size() && lines_[current_].contains(QLatin1String(marker)))
            return true;
        return false;
    }

    // Takes the values by their place between quotes and ignores the attribute names, so id="7"
    // ext="mp4" gives 7 and then mp4. A quote without a partner ends the search, and fewer than
    // five values is an error. Anything after the fifth is ignored.
    void ReadAttributes(TFormat& f)
    {
        const int lineIndex = current_;
        const QString& line = Line("the attribute line");
        QStringList values;
        int pos = 0;
        while (values.size() < 5) {
            const int open = line.indexOf(QLatin1Char('"'), pos);
            if (open < 0)
                break;
            const int close = line.indexOf(QLatin1Char('"'), open + 1);
            if (close < 0)
                break;
            values << line.mid(open + 1, close - open - 1);
            pos = close + 1;
        }
        if (values.size() < 5)
            Fail(lineIndex, QStringLiteral("expected a profile's attribute line with five quoted values, found \"%1\"")
                                .arg(line.trimmed()));
        f.Id = Integer(values[0], lineIndex, "the profile id");
        f.Extension = values[1];
        f.Variant = values[2];
        f.Icon = values[3];
        f.categoryid = Integer(values[4], lineIndex, "the category id");
        ++current_;
    }

    // The order of the calls is the order of the lines in the file. A call added, dropped or moved
    // here shifts every field after it.
    TFormat ReadProfile()
    {
        TFormat f;
        ReadAttributes(f);
        f.Name = Element("Name");
        Skip();
        f.Description = Element("Description");
        f.SizeList = Element("SizeList");
        f.FrameRateList = Element("FrameRateList");
        f.VideoBitrateList = Element("VideoBitrateList");
        f.AudioBitrateList = Element("AudioBitrateList");
        f.SampleRateList = Element("SampleRateList");
        f.ChannelList = Element("ChannelList");
        // An optional list comes as a filled element or as the empty form with the slash. The
        // empty form must be stepped over too, or the next fixed line would be read from it.
        if (Optional("<AudioEnclist>"))
            f.AudioEnclist = Element("AudioEnclist");
        if (Optional("<AudioEnclist/>"))
            Skip();
        if (Optional("<VideoEnclist>"))
            f.VideoEnclist = Element("VideoEnclist");
        if (Optional("<VideoEnclist/>"))
            Skip();
        Skip();
        f.Width = IntegerElement("Width");
        Skip();
        f.Height = IntegerElement("Height");
        f.Video_Bitrate = IntegerElement("Video_Bitrate");
        // The file holds thousandths of a frame: 29970 becomes 29.97.
        f.Frame_Rate = IntegerElement("Frame_Rate") / 1000.0;
        f.Sample_Rate = IntegerElement("Sample_Rate");
        f.Audio_Bitrate = IntegerElement("Audio_Bitrate");
        f.Channels = IntegerElement("Channels");
        f.Interpolation = IntegerElement("Interpolation");
        f.ResizeStyle = IntegerElement("ResizeStyle");
        f.Zoom = IntegerElement("Zoom");
        if (Optional("<AudioEncoder>"))
            f.AudioEncoder = Element("AudioEncoder");
        if (Optional("<AudioEncoder/>"))
            Skip();
        if (Optional("<VideoEncoder>"))
            f.VideoEncoder = Element("VideoEncoder");
        if (Optional("<VideoEncoder/>"))
            Skip();
        if (Optional("<Norm>"))
            f.Norm = IntegerElement("Norm");
        if (Optional("<Formate>"))
            f.Formate = IntegerElement("Formate");
        // Rate control lines came later: a profile without them keeps its bit rate.
        if (Optional("<RateControl>"))
            f.RateMode = RateModeElement();
        if (Optional("<Quality>")) {
            const int lineIndex = current_;
            f.Quality = IntegerElement("Quality");
            if (f.Quality < 0 || f.Quality > 51)
                Fail(lineIndex, QStringLiteral("Quality must be an RF value from 0 to 51, found %1").arg(f.Quality));
        }
        // Files from before the track choice keep every track.
        if (Optional("<TrackRule>")) {
            const int lineIndex = current_;
            // Only checked here and kept as text; the parsed rule is dropped, and
            // TProfileController parses the text again when it applies it.
            f.TrackRule = Element("TrackRule").trimmed();
            TTrackRule rule;
            if (!ParseTrackRule(f.TrackRule, rule))
                Fail(lineIndex, QStringLiteral("TrackRule must be \"all\", \"first\" or \"languages: \" and a list, found \"%1\"")
                                    .arg(f.TrackRule));
        }
        Skip(2);
        return f;
    }

    [[noreturn]] void Fail(int lineIndex, const QString& what)
    {
        throw TParseError{QStringLiteral("format.dat, line %1: %2").arg(lineIndex + 1).arg(what)};
    }

    // A reference, so the list must outlive the reader, as the local one in ParseFormatDat does.
    const QStringList& lines_;
    int current_ = 0;
};

}  // namespace

QStringList SplitFileLines(const QString& text)
{
    QStringList lines;
    QString line;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << line;
            line.clear();
            // The LF of a CR LF pair is passed over, or each such line end would add an empty line
            // and shift all positions.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            line += c;
        }
    }
    // A last line without a line end still counts, while a text that ends with one gets no extra
    // empty line.
    if (!line.isEmpty())
        lines << line;
    return lines;
}

bool ParseFormatDat(const QString& text, std::vector<TFormat>& out, QString& error)
{
    out.clear();
    error.clear();
    const QStringList lines = SplitFileLines(text);
    try {
        TFormatDatReader(lines).ReadAll(out);
    } catch (const TParseError& e) {
        // Drops the profiles read before the faulty line, so no caller sees half a file.
        out.clear();
        error = e.message;
        return false;
    }
    return true;
}

void SortAndRenumberGroups(std::vector<TFormat>& formats)
{
    // Stable, so profiles of one group keep their order from the file.
    std::stable_sort(formats.begin(), formats.end(),
                     [](const TFormat& a, const TFormat& b) { return a.categoryid < b.categoryid; });
    // The first group keeps its number, the k-th group (k >= 2) becomes k: 1,1,3,3,7 -> 1,1,2,2,3.
    int k = 0;
    qint32 firstNumber = 0;
    qint32 previous = 0;
    for (size_t i = 0; i < formats.size(); ++i) {
        // Compared by the file's own number, not the new one: in 1,7,7 the first 7 becomes 2, and
        // testing the second 7 against 2 would start another group.
        const qint32 fileGroup = formats[i].categoryid;
        if (i == 0 || fileGroup != previous) {
            ++k;
            if (i == 0)
                firstNumber = fileGroup;
        }
        previous = fileGroup;
        formats[i].categoryid = k == 1 ? firstNumber : k;
    }
}
