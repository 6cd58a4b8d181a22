// A small JSON reader for ffprobe's answers (-of json): values keep their text, so numbers compare
// exactly as ffprobe printed them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class Json {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    // The value of text, or nothing with error set to what is wrong and where.
    static std::optional<Json> Parse(std::string_view text, std::string* error = nullptr);

    Kind Type() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }
    // Member of an object or item of an array; a null value when there is none.
    const Json& operator[](std::string_view key) const;
    const Json& operator[](size_t index) const;
    size_t Size() const { return items_.size(); }
    const std::vector<std::string>& Keys() const { return keys_; }
    const std::vector<Json>& Items() const { return items_; }

    // A string's text, a number or boolean as written; empty for null, arrays and objects.
    const std::string& Text() const { return text_; }
    // A number, or a string holding one (ffprobe writes times as strings); fallback otherwise.
    double Number(double fallback = 0.0) const;

    // Every leaf under this value as ffprobe's -of flat names it, without quotes:
    // "format.duration", "streams.stream.0.tags.language", "programs.program.1.streams.stream.0.index".
    std::map<std::string, std::string> Flatten() const;

private:
    friend class JsonParser;
    void FlattenInto(const std::string& prefix, std::map<std::string, std::string>& out) const;

    Kind kind_ = Kind::Null;
    std::string text_;
    std::vector<std::string> keys_;  // objects: one key per item
    std::vector<Json> items_;
};

}  // namespace testsupport
