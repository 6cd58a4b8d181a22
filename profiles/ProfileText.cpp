// Value lists, number texts and the size estimate of the profile code.
#include "ProfileText.h"

QLocale NumberLocale()
{
    // The default locale is the system's unless the program (or a test) chose another.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

namespace {
bool IsBlank(QChar c)
{
    return c.unicode() <= 0x20;
}
}  // namespace

QStringList SplitListText(const QString& text)
{
    QStringList items;
    if (text.trimmed().isEmpty())
        return items;
    const int n = text.size();
    int i = 0;
    for (;;) {
        while (i < n && IsBlank(text[i]))
            ++i;
        QString item;
        if (i < n && text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            // Whatever follows the closing quote up to the comma is not part of the item.
            while (i < n && text[i] != QLatin1Char(','))
                ++i;
        } else {
            const int start = i;
            while (i < n && text[i] != QLatin1Char(','))
                ++i;
            int end = i;
            while (end > start && IsBlank(text[end - 1]))
                --end;
            item = text.mid(start, end - start);
        }
        items << item;
        if (i >= n)
            break;
        ++i;  // the comma; a comma at the very end leads to one more, empty, item
    }
    return items;
}

QString ShortFloatText(double value, const QLocale& locale)
{
    return locale.toString(value, 'g', 15);
}

std::optional<qint64> ParseInteger(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<double> ParseNumber(const QString& text, const QLocale& locale)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // The lists of format.dat are written with a dot, whatever the user's number settings say;
    // their own form comes first, so that a German "23.976" is never read as 23976 with its
    // grouping mark. A number in the user's form (a decimal comma) is the fallback; grouping
    // marks are never accepted.
    for (QLocale form : {QLocale::c(), locale}) {
        form.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
        bool ok = false;
        const double value = form.toDouble(t, &ok);
        if (ok)
            return value;
    }
    return std::nullopt;
}

QString EstimateSize(qint64 durationUs, qint64 audioBitrate, qint64 videoBitrate, const QLocale& locale)
{
    // A size worked out of an unknown length or rate would be a made-up number ("-0.00 MB").
    if (durationUs < 0 || audioBitrate < 0 || videoBitrate < 0)
        return QStringLiteral("N/A");
    const double rate = double(audioBitrate) / 1000.0 / 8.0 + double(videoBitrate) / 1000.0 / 8.0;  // kB/s
    const double megabytes = double(durationUs) / 1000000.0 * rate / 1000.0;
    return locale.toString(megabytes, 'f', 2) + QStringLiteral(" MB");
}
