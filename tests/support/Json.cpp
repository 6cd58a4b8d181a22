// JSON reader: recursive descent over the text, strings decoded to UTF-8.
#include "Json.h"

#include <cstdlib>

namespace testsupport {

// Reads JSON text into a tree of Json values and lets callers look values up or flatten the tree
// into dotted names. Json::Parse runs a JsonParser, whose Document calls Value, which picks a
// reader by the first character; Array and Object call Value again for their items. These readers
// share one cursor, at_, and return false on failure, which passes straight up to Document.
// Numbers and booleans keep their spelling in text_, so Json::Number converts on request and
// Flatten gives back the text as written.
class JsonParser {
public:
    explicit JsonParser(std::string_view text) : text_(text) {}

    // Blanks may follow the value, but nothing else: "1 2" fails with "text after the value at
    // offset 2". The error string is written only on failure, and the offset is where reading
    // stopped.
    std::optional<Json> Document(std::string* error)
    {
        Json value;
        if (Value(value, 0)) {
            SkipBlanks();
            if (at_ == text_.size())
                return value;
            Fail("text after the value");
        }
        if (error)
            *error = error_ + " at offset " + std::to_string(at_);
        return std::nullopt;
    }

private:
    // Bounds the recursion, and so the stack, on deeply nested input. The outermost value has
    // depth 0, so 201 arrays inside each other are accepted and the next level fails.
    static constexpr int kMaxDepth = 200;

    // Returns false so that a reader can report and leave in one statement. The first message is
    // kept.
    bool Fail(const char* what)
    {
        if (error_.empty())
            error_ = what;
        return false;
    }

    void SkipBlanks()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    // Matches only the beginning, so "trueish" passes here and is refused by whoever checks what
    // follows the value.
    bool Literal(std::string_view word)
    {
        if (text_.substr(at_, word.size()) != word)
            return Fail("unknown word");
        at_ += word.size();
        return true;
    }

    bool Value(Json& value, int depth)
    {
        if (depth > kMaxDepth)
            return Fail("nesting too deep");
        SkipBlanks();
        if (at_ >= text_.size())
            return Fail("value expected");
        const char c = text_[at_];
        if (c == '{')
            return Object(value, depth);
        if (c == '[')
            return Array(value, depth);
        if (c == '"') {
            value.kind_ = Json::Kind::String;
            return String(value.text_);
        }
        if (c == 't' || c == 'f') {
            value.kind_ = Json::Kind::Bool;
            // The text serves both as the word to match and as the stored value that Flatten
            // returns.
            value.text_ = c == 't' ? "true" : "false";
            return Literal(value.text_);
        }
        if (c == 'n')
            return Literal("null");
        // Any other character ends up here, so a stray letter is reported as "number expected".
        return Number(value);
    }

    // Checks the form and stores the characters unchanged: "-1.50e3" stays "-1.50e3", with no
    // rounding.
    bool Number(Json& value)
    {
        const size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-')
            ++at_;
        // False when no digit was taken, which is what refuses "-", "1." and "1e".
        auto digits = [&] {
            const size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
                ++at_;
            return at_ > from;
        };
        if (!digits())
            return Fail("number expected");
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (!digits())
                return Fail("digits expected after the point");
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
                ++at_;
            if (!digits())
                return Fail("exponent expected");
        }
        value.kind_ = Json::Kind::Number;
        value.text_ = std::string(text_.substr(start, at_ - start));
        return true;
    }

    // Expects the cursor just after the 'u'. Each digit moves the earlier ones up four bits:
    // "00e9" goes 0, 0, 0xE, 0xE9.
    bool Hex4(unsigned& code)
    {
        if (at_ + 4 > text_.size())
            return Fail("short \\u escape");
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f')
                code |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                code |= unsigned(h - 'A' + 10);
            else
                return Fail("bad \\u escape");
        }
        return true;
    }

    // The first byte carries the length and the top bits, each later byte six more: 0xE9 becomes
    // 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29). String passes no surrogates and nothing above
    // 0x10FFFF.
    static void AppendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    // Expects the cursor on the opening quote and leaves it after the closing one. Bytes from 0x80
    // up are copied as they are, without a check that they form valid UTF-8.
    bool String(std::string& out)
    {
        ++at_;  // opening quote
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return Fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as an unterminated
            // string.
            if (at_ >= text_.size())
                break;
            const char e = text_[at_++];
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned code;
                if (!Hex4(code))
                    return false;
                if (code >= 0xD800 && code < 0xDC00 && text_.substr(at_, 2) == "\\u") {
                    at_ += 2;
                    unsigned low;
                    if (!Hex4(low))
                        return false;
                    if (low < 0xDC00 || low >= 0xE000)
                        return Fail("unpaired surrogate");
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xD800 && code < 0xE000) {
                    return Fail("unpaired surrogate");
                }
                AppendUtf8(out, code);
                break;
            }
            default:
                return Fail("unknown escape");
            }
        }
        return Fail("unterminated string");
    }

    // At the start of a list: true with the closing character taken when the list is empty.
    bool EmptyList(char close)
    {
        ++at_;
        SkipBlanks();
        if (at_ < text_.size() && text_[at_] == close) {
            ++at_;
            return true;
        }
        return false;
    }

    // After an item: ',' continues the list (more), the closing character ends it.
    bool NextItem(char close, bool& more)
    {
        SkipBlanks();
        if (at_ < text_.size() && (text_[at_] == ',' || text_[at_] == close)) {
            more = text_[at_++] == ',';
            return true;
        }
        return Fail(close == ']' ? "',' or ']' expected" : "',' or '}' expected");
    }

    bool Array(Json& value, int depth)
    {
        value.kind_ = Json::Kind::Array;
        if (EmptyList(']'))
            return true;
        for (bool more = true; more;) {
            // The item is added first and filled in place. The nested call grows only the item's
            // own list, so the reference to it stays valid. After a comma another value must
            // follow, so "[1,]" fails.
            value.items_.emplace_back();
            if (!Value(value.items_.back(), depth + 1) || !NextItem(']', more))
                return false;
        }
        return true;
    }

    bool Object(Json& value, int depth)
    {
        value.kind_ = Json::Kind::Object;
        if (EmptyList('}'))
            return true;
        for (bool more = true; more;) {
            SkipBlanks();
            if (at_ >= text_.size() || text_[at_] != '"')
                return Fail("key expected");
            std::string key;
            if (!String(key))
                return false;
            SkipBlanks();
            if (at_ >= text_.size() || text_[at_] != ':')
                return Fail("':' expected");
            ++at_;
            // Key and item are added together, so keys_[i] always belongs to items_[i]; lookup and
            // flattening rely on it. A repeated key is kept as a second entry.
            value.keys_.push_back(std::move(key));
            value.items_.emplace_back();
            if (!Value(value.items_.back(), depth + 1) || !NextItem('}', more))
                return false;
        }
        return true;
    }

    std::string_view text_;
    // Only moves forward and never passes the end of text_, so the substr calls on it cannot
    // throw.
    size_t at_ = 0;
    std::string error_;
};

std::optional<Json> Json::Parse(std::string_view text, std::string* error)
{
    return JsonParser(text).Document(error);
}

const Json& Json::operator[](std::string_view key) const
{
    // One lasting null value makes the returned reference valid for any miss, so lookups can be
    // chained through absent keys. With a repeated key the first entry wins.
    static const Json null;
    if (kind_ == Kind::Object)
        for (size_t i = 0; i < keys_.size(); ++i)
            if (keys_[i] == key)
                return items_[i];
    return null;
}

const Json& Json::operator[](size_t index) const
{
    static const Json null;
    return kind_ == Kind::Array && index < items_.size() ? items_[index] : null;
}

// Text in quotes is converted too, but only if the whole of it is a number: "12.5" gives 12.5,
// while "30000/1001" gives the fallback.
double Json::Number(double fallback) const
{
    if (kind_ != Kind::Number && kind_ != Kind::String)
        return fallback;
    // strtod would stop at the end of an empty text at once, and the test below would take that as
    // a valid 0.
    if (text_.empty())
        return fallback;
    char* end = nullptr;
    const double value = std::strtod(text_.c_str(), &end);
    return end == text_.c_str() + text_.size() ? value : fallback;
}

namespace {

// ffprobe's flat writer turns every character of a key that is not a letter or digit into '_'.
std::string FlatKey(const std::string& key)
{
    std::string out = key;
    // Works byte by byte, so a letter of two UTF-8 bytes becomes two underscores.
    for (char& c : out)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            c = '_';
    return out;
}

// Name of one element of a list section: "streams" -> "stream", "side_data_list" -> "side_data".
std::string ElementName(const std::string& list)
{
    // The length tests keep a name that is only "_list" or "s" from becoming empty.
    if (list.size() > 5 && list.ends_with("_list"))
        return list.substr(0, list.size() - 5);
    if (list.size() > 1 && list.back() == 's')
        return list.substr(0, list.size() - 1);
    return list;
}

}  // namespace

std::map<std::string, std::string> Json::Flatten() const
{
    std::map<std::string, std::string> out;
    FlattenInto("", out);
    return out;
}

// The prefix is empty at the root and otherwise ends in a dot. For {"streams":[{"width":160}]} it
// grows to "streams.stream.0." and stores "streams.stream.0.width" = "160". Nulls and empty lists
// leave no entry, nor does an array directly inside an array or at the root.
void Json::FlattenInto(const std::string& prefix, std::map<std::string, std::string>& out) const
{
    if (kind_ == Kind::Object) {
        for (size_t i = 0; i < keys_.size(); ++i) {
            const Json& item = items_[i];
            const std::string name = prefix + FlatKey(keys_[i]);
            if (item.kind_ == Kind::Array) {
                const std::string element = name + "." + ElementName(keys_[i]) + ".";
                for (size_t n = 0; n < item.items_.size(); ++n)
                    item.items_[n].FlattenInto(element + std::to_string(n) + ".", out);
            } else if (item.kind_ == Kind::Object) {
                item.FlattenInto(name + ".", out);
            } else if (item.kind_ != Kind::Null) {
                // With a repeated key the last value stays, unlike in operator[].
                out[name] = item.text_;
            }
        }
    } else if (kind_ != Kind::Null && kind_ != Kind::Array && !prefix.empty()) {
        // Reached by plain items of an array, whose prefix is already the full name but for the
        // last dot: "tags.tag.0." is stored as "tags.tag.0".
        out[prefix.substr(0, prefix.size() - 1)] = text_;
    }
}

}  // namespace testsupport
