/*
 * Turns the text of a mapping case into a Case the runner can step through, and lays configuration
 * members over a base AppConfig. ParseCase walks the lines once: a # description, an optional
 * config, then steps, each followed by its indented expected calls. Report lines get their stick
 * values from a table made with the real decoder, so an exact value in a case is one a report can
 * carry. ReadOver merges members into the base as JSON, reads the result and compares it with what
 * was written. Text that cannot be taken as written ends in a CaseError that carries a line
 * number.
 */
#include "mapping_case_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <sstream>
#include <tuple>

#include "config/config_json.h"
#include "mapping/input_report.h"

namespace joycon::webgui::mapping_cases {
namespace {

// ---- Stick positions: a report carries 12-bit raw values, so only some axis values exist.

class StickPositions {
public:
    // Both tables are indexed by raw value and hold what the decoder makes of it, so an axis value
    // is turned into a raw one by searching them rather than by inverting the decoder's
    // arithmetic.
    StickPositions() {
        for (int raw = 0; raw < kRaws; ++raw) {
            x_[raw] = Decode(raw, kRaws - 1).first;  // the other axis far from the dead zone
            y_[raw] = Decode(kRaws - 1, raw).second;
        }
    }

    // Raw values for the axis values; an axis marked approximate takes its nearest value.
    std::pair<std::uint16_t, std::uint16_t> Resolve(double x, bool approxX, double y, bool approxY, int line) const {
        const std::vector<int> xs = Candidates(x_, x, approxX, "x", line);
        const std::vector<int> ys = Candidates(y_, y, approxY, "y", line);
        // The tables were made with the other axis at its maximum, so each pair is decoded again
        // together: a value found in a table can come out differently beside a small value on the
        // other axis. The first pair that fits wins, which means the lowest raw values. An
        // approximate axis is not compared, so with both approximate the first pair is returned at
        // once.
        for (const int rx : xs) {
            for (const int ry : ys) {
                const auto [dx, dy] = Decode(rx, ry);
                if ((approxX || dx == x) && (approxY || dy == y)) return {rx, ry};
            }
        }
        throw CaseError(line, "no report carries the stick at exactly (" + Number(x) + ", " + Number(y) +
                                  "): both axes fall in the decoder's dead zone");
    }

private:
    static constexpr int kRaws = 4096;

    // Packs two 12-bit values into three bytes, low bits first, as DecodeStick is given them. Raw
    // x 0xABC and raw y 0x123 become BC 3A 12: the middle byte holds the top four bits of x below
    // the bottom four of y.
    static std::pair<int, int> Decode(int rawX, int rawY) {
        const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(rawX & 0xFF),
                                       static_cast<std::uint8_t>(((rawX >> 8) & 0x0F) | ((rawY & 0x0F) << 4)),
                                       static_cast<std::uint8_t>(rawY >> 4)};
        const auto [x, y] = DecodeStick(bytes, 0);
        return {x, y};
    }

    // A stream drops trailing zeros, so a message shows 10000 where std::to_string would give
    // 10000.000000.
    static std::string Number(double v) {
        std::ostringstream out;
        out << v;
        return out.str();
    }

    // Several raw values can decode to the same axis value, so all exact matches are returned, in
    // rising order, for Resolve to try against the other axis. An approximate value gives a single
    // candidate; between two equally near ones the lower raw value stays, because the comparison
    // is strict.
    static std::vector<int> Candidates(const std::array<int, kRaws>& axis, double value, bool approx, const char* name,
                                       int line) {
        std::vector<int> exact;
        int nearest = 0;
        for (int raw = 0; raw < kRaws; ++raw) {
            if (axis[raw] == value) exact.push_back(raw);
            if (std::abs(axis[raw] - value) < std::abs(axis[nearest] - value)) nearest = raw;
        }
        if (approx) return {nearest};
        if (!exact.empty()) return exact;
        // These start outside the range the parser accepts, so a real value from the table
        // replaces them. Asking for x 10000 reports 9982 and 10009 as its neighbours.
        int below = -32768, above = 32768;
        for (const int v : axis) {
            if (v < value) below = std::max(below, v);
            if (v > value) above = std::min(above, v);
        }
        throw CaseError(line, std::string("no report carries stick ") + name + " " + Number(value) +
                                  "; the nearest values are " + std::to_string(below) + " and " +
                                  std::to_string(above) + " (write ~" + Number(value) + " for the nearest)");
    }

    std::array<int, kRaws> x_{}, y_{};
};

// The table takes 8192 decodes, so it is built on first use and then shared. It is const
// afterwards, and the language makes the first initialisation of a local static happen once even
// with several threads.
const StickPositions& Sticks() {
    static const StickPositions positions;
    return positions;
}

// ---- Parsing

std::vector<std::string> Words(std::string_view text) {
    // Stream extraction skips runs of blanks, so extra spaces between words make no empty words.
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Parses at full 64-bit width and checks the range before narrowing, so the cast cannot cut a
// value short as long as low and high fit T. The comparison of end refuses a partly read word such
// as 12x; an empty word and a number too large for 64 bits come back as errors from from_chars.
template <typename T>
T Integer(const std::string& word, std::int64_t low, std::int64_t high, const char* what, int line) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || value < low || value > high) {
        throw CaseError(line, std::string(what) + " takes a whole number from " + std::to_string(low) + " to " +
                                  std::to_string(high) + ", not '" + word + "'");
    }
    return static_cast<T>(value);
}

// Unlike Integer this takes fractions, which the magnitude and angle of a stick position need. The
// whole word must be used up here too.
double Decimal(const std::string& word, const char* what, int line) {
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) {
        throw CaseError(line, std::string(what) + " takes a number, not '" + word + "'");
    }
    return value;
}

// A missing word and a wrong one give the same error, so callers need not check the count first.
// The words must hold at least the keyword, which the message quotes.
JoyConSide SideWord(const std::vector<std::string>& words, std::size_t at, int line) {
    if (at < words.size() && words[at] == "L") return JoyConSide::Left;
    if (at < words.size() && words[at] == "R") return JoyConSide::Right;
    throw CaseError(line, "'" + words[0] + "' needs a side, L or R");
}

// report <L|R> [buttons...] [stick X Y | stick R at DEGREES] [optical X Y] [distance D|none] [accel X Y Z]
Step ParseReport(const std::vector<std::string>& words, int line) {
    // Fields the line does not mention keep the defaults of ReportFields, and kind is already
    // Report.
    Step step;
    step.side = SideWord(words, 1, line);
    testing::ReportFields& f = step.fields;
    f.side = step.side;
    const auto table = step.side == JoyConSide::Left ? LeftButtonTable() : RightButtonTable();
    // Holds only buttons and keywords: the values after a keyword are stepped over below and never
    // get here, so "accel 0 0 0" is no repetition.
    std::vector<std::string> seen;
    // Has to run before the values are indexed. In "report R optical 1" there are 4 words and
    // optical is at 2, so 2 + 2 reaches past the last index, 3, and the line is refused.
    const auto args = [&](std::size_t i, std::size_t count) {
        if (i + count >= words.size()) throw CaseError(line, "'" + words[i] + "' needs " + std::to_string(count) + " values");
    };
    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (std::find(seen.begin(), seen.end(), word) != seen.end()) throw CaseError(line, "'" + word + "' is given twice");
        seen.push_back(word);
        if (word == "stick") {
            args(i, 2);
            // Without an angle after "at" the line falls to the X Y form below, where Integer
            // refuses a word.
            if (i + 3 < words.size() && words[i + 2] == "at") {
                // A computed position seldom falls on a value the decoder gives, so both axes are
                // approximate. For "stick 20000 at 90" x comes to about 0 and y to -20000.
                const double magnitude = Decimal(words[i + 1], "stick", line);
                const double radians = Decimal(words[i + 3], "stick ... at", line) * std::numbers::pi / 180.0;
                // y grows downwards: up is a negative y.
                std::tie(f.stickRawX, f.stickRawY) = Sticks().Resolve(magnitude * std::cos(radians), true,
                                                                      -magnitude * std::sin(radians), true, line);
                // Moves to the last value used; the loop's own increment then reaches the next
                // keyword. The other branches do the same with their own counts.
                i += 3;
            } else {
                // The mark belongs to one axis, so "stick ~10000 0" takes the nearest x but
                // insists on y being exactly 0.
                const bool approxX = words[i + 1].starts_with('~');
                const bool approxY = words[i + 2].starts_with('~');
                const double x = Integer<int>(words[i + 1].substr(approxX ? 1 : 0), -32767, 32767, "stick", line);
                const double y = Integer<int>(words[i + 2].substr(approxY ? 1 : 0), -32767, 32767, "stick", line);
                std::tie(f.stickRawX, f.stickRawY) = Sticks().Resolve(x, approxX, y, approxY, line);
                i += 2;
            }
        } else if (word == "optical") {
            args(i, 2);
            f.opticalX = Integer<std::int16_t>(words[i + 1], -32768, 32767, "optical", line);
            f.opticalY = Integer<std::int16_t>(words[i + 2], -32768, 32767, "optical", line);
            i += 2;
        } else if (word == "distance") {
            args(i, 1);
            // 0xFFFF stands for no distance, so numbers stop at 0xFFFE and the two cannot be
            // confused.
            f.opticalDistance = words[i + 1] == "none" ? std::uint16_t{0xFFFF}
                                                       : Integer<std::uint16_t>(words[i + 1], 0, 0xFFFE, "distance", line);
            i += 1;
        } else if (word == "accel") {
            args(i, 3);
            f.accelX = Integer<std::int16_t>(words[i + 1], -32768, 32767, "accel", line);
            f.accelY = Integer<std::int16_t>(words[i + 2], -32768, 32767, "accel", line);
            f.accelZ = Integer<std::int16_t>(words[i + 3], -32768, 32767, "accel", line);
            i += 3;
        } else {
            // Only the table of the report's own side is searched, which is why A is refused on a
            // left report.
            const auto button = std::find_if(table.begin(), table.end(), [&](const auto& b) { return b.name == word; });
            if (button == table.end()) {
                std::string names;
                for (const auto& b : table) names += " " + std::string(b.name);
                throw CaseError(line, "'" + word + "' is neither a button of this side (" + names.substr(1) +
                                          ") nor stick, optical, distance or accel");
            }
            f.buttons |= button->mask;
        }
    }
    return step;
}

// Gives syntax errors the line where the value starts; the parser's own message adds the position
// within the text. Valid JSON that is no object, such as [1], is refused separately. As only
// objects are returned, a null config can go on meaning that none was given.
json ParseJson(const std::string& text, int line) {
    json value;
    try {
        value = json::parse(text);
    } catch (const json::parse_error& e) {
        throw CaseError(line, std::string("not JSON: ") + e.what());
    }
    if (!value.is_object()) throw CaseError(line, "the configuration must be a JSON object");
    return value;
}

// Open braces left after text, outside strings: a JSON value may go on over the following lines.
int OpenBraces(std::string_view text, int depth) {
    // String state starts afresh on each call, which covers one line: a JSON string cannot hold a
    // raw line break, so none goes on to the next. For {"a":"} the result is 1, as the closing
    // brace is inside a string.
    bool inString = false, escaped = false;
    for (const char c : text) {
        // Comes before the quote test, so that an escaped quote does not end the string.
        if (escaped) {
            escaped = false;
        } else if (inString) {
            escaped = c == '\\';
            inString = c != '"';
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            --depth;
        }
    }
    return depth;
}

// Looks only at the name of the call and the closing bracket. The arguments are compared as text
// when the case runs, but a misspelt name such as Kee( is caught here with its own line.
void CheckExpectedLine(const std::string& text, int line) {
    if (text.starts_with("MoveRelative(")) {
        throw CaseError(line, "steps ignore pointer motion, which the dispatch thread sends at its own pace; "
                              "check it with a 'motion X Y' line");
    }
    for (const char* op : {"Key(", "MouseButton(", "Wheel(", "CancelRepeat(", "Gamepad(", "Create(", "Remove("}) {
        if (text.starts_with(op) && text.ends_with(')')) return;
    }
    throw CaseError(line, "'" + text + "' is not a sink call (Key, MouseButton, Wheel, CancelRepeat), a gamepad "
                          "line (Gamepad, Create, Remove) or (nothing)");
}

// Carriage returns count as blanks, so files with Windows line ends read the same. Text with
// nothing but blanks gives an empty string.
std::string Trim(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

Case ParseCase(std::istream& in) {
    // All lines are read first because a description and a JSON value both look ahead over the
    // lines that follow.
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    Case result;
    bool ended = false;
    int endLine = 0;
    // A step is complete only when the next unindented line or the end of the file is reached, so
    // this runs at both places. The error names the step's own line, not the one where the gap was
    // noticed. Motion steps are exempt, as they state their expectation themselves.
    const auto finishStep = [&] {
        if (result.steps.empty()) return;
        const Step& last = result.steps.back();
        if (last.kind != StepKind::Motion && !last.checked) {
            throw CaseError(last.line, "step '" + last.text +
                                           "' does not say what it sends: list the calls indented below it, or (nothing)");
        }
    };
    // The JSON after a keyword, with the lines it goes on over.
    const auto jsonFrom = [&](std::size_t& index, std::string text) {
        // The index is taken by reference and moves over the lines used here, so the main loop
        // does not read them as steps. The starting line is kept because errors should point at
        // the keyword. Only braces are counted, so the first one must be on the keyword's line for
        // the value to go on.
        const int start = static_cast<int>(index) + 1;
        int depth = OpenBraces(text, 0);
        while (depth > 0 && index + 1 < lines.size()) {
            text += "\n" + lines[++index];
            depth = OpenBraces(lines[index], depth);
        }
        if (depth > 0) throw CaseError(start, "the JSON that starts here is not closed");
        return ParseJson(text, start);
    };

    for (std::size_t index = 0; index < lines.size(); ++index) {
        const int line = static_cast<int>(index) + 1;
        const std::string& raw = lines[index];
        const std::string text = Trim(raw);
        if (text.empty()) continue;
        // An empty description doubles as the sign that none has been read yet, so a bare # cannot
        // serve as one.
        if (result.what.empty()) {
            if (!text.starts_with('#') || Trim(text.substr(1)).empty()) {
                throw CaseError(line, "a case starts with a # line saying what it shows");
            }
            result.what = Trim(text.substr(1));
            // The comment lines right below it go on with the description.
            while (index + 1 < lines.size() && Trim(lines[index + 1]).starts_with('#')) {
                result.what += " " + Trim(Trim(lines[++index]).substr(1));
            }
            continue;
        }
        // Tested before the indentation, so comments may also stand among the expected calls.
        if (text.starts_with('#')) continue;

        // Looks at the raw line, since trimming has removed the indentation from text. The line
        // cannot be empty here because its trimmed form is not.
        if (raw[0] == ' ' || raw[0] == '\t') {
            if (result.steps.empty() || result.steps.back().kind == StepKind::Motion) {
                throw CaseError(line, "an indented line lists the calls of the step above it, and there is no such step");
            }
            Step& step = result.steps.back();
            if (text == "(nothing)") {
                if (step.checked) throw CaseError(line, "(nothing) stands alone under its step");
            } else {
                // Checked with no expected calls can only mean that (nothing) came before. Calls
                // and (nothing) exclude each other in either order.
                if (step.checked && step.expected.empty()) throw CaseError(line, "(nothing) stands alone under its step");
                CheckExpectedLine(text, line);
                step.expected.push_back(text);
            }
            step.checked = true;
            continue;
        }

        // Runs before the new line is judged, so a step left without its calls is reported ahead
        // of an error further down.
        finishStep();
        // Nothing may follow because the runner destroys the runtime in that step. The indented
        // calls of "end runtime" itself were handled above and are still accepted.
        if (ended) throw CaseError(line, "the runtime has ended at line " + std::to_string(endLine) + "; nothing can follow");
        const std::vector<std::string> words = Words(text);
        const std::string& keyword = words[0];
        // The count includes the keyword, so exactly(2) means one argument.
        const auto exactly = [&](std::size_t count) {
            if (words.size() != count) throw CaseError(line, "'" + text + "' is not a step (see cases/README.md)");
        };
        if (keyword == "config") {
            if (!result.steps.empty()) throw CaseError(line, "config comes before the first step; use apply while running");
            if (!result.config.is_null()) throw CaseError(line, "config is given twice");
            result.configLine = line;
            // A config is no step: it goes into the Case and is applied before the first step,
            // over the built-in defaults.
            result.config = jsonFrom(index, Trim(text.substr(keyword.size())));
            continue;
        }

        Step step;
        if (keyword == "report") {
            step = ParseReport(words, line);
        } else if (keyword == "event" && words.size() == 3 && (words[1] == "connected" || words[1] == "disconnected")) {
            // These are events handed to the runtime, while "disconnect" below asks the runtime
            // itself to drop a side.
            step.kind = words[1] == "connected" ? StepKind::Connected : StepKind::Disconnected;
            step.side = SideWord(words, 2, line);
        } else if (keyword == "disconnect") {
            exactly(2);
            step.kind = StepKind::Disconnect;
            step.side = SideWord(words, 1, line);
        } else if (keyword == "apply") {
            step.kind = StepKind::Apply;
            step.config = jsonFrom(index, Trim(text.substr(keyword.size())));
        } else if (text == "release all") {
            step.kind = StepKind::ReleaseAll;
        } else if (text == "close outputs") {
            step.kind = StepKind::CloseOutputs;
        } else if (text == "end runtime") {
            step.kind = StepKind::EndRuntime;
            ended = true;
            endLine = line;
        } else if (keyword == "wait") {
            // Two words, or three ending in "late", are accepted. Any other count or third word
            // gets to exactly(2), which then throws.
            if (words.size() != 2 && !(words.size() == 3 && words[2] == "late")) exactly(2);
            step.kind = StepKind::Wait;
            step.waitMs = Integer<std::int64_t>(words[1], 0, 1'000'000, "wait", line);
            step.late = words.size() == 3;
        } else if (keyword == "profile") {
            exactly(2);
            step.kind = StepKind::Profile;
            step.profile = words[1];
        } else if (keyword == "motion") {
            exactly(3);
            step.kind = StepKind::Motion;
            step.motionX = Integer<std::int64_t>(words[1], -1'000'000'000, 1'000'000'000, "motion", line);
            step.motionY = Integer<std::int64_t>(words[2], -1'000'000'000, 1'000'000'000, "motion", line);
        } else {
            throw CaseError(line, "'" + text + "' is not a step (see cases/README.md)");
        }
        // Set after the branches because ParseReport replaces the whole step. For an apply that
        // spans lines, both values describe its first line.
        step.line = line;
        step.text = text;
        result.steps.push_back(std::move(step));
    }
    if (result.what.empty()) throw CaseError(1, "the file is empty; a case starts with a # line saying what it shows");
    // The last step has no later line to close it.
    finishStep();
    if (result.steps.empty()) throw CaseError(static_cast<int>(lines.size()), "the case has no steps");
    return result;
}

// ---- Configuration: members applied over a base with the configuration's own reader.

void Differences(const json& written, const json& read, const std::string& path, std::vector<std::string>& out) {
    // Walks both values together and notes each path where they part. Members found only in read
    // are passed over, since nobody wrote them. Arrays are compared element by element when their
    // lengths agree; otherwise the whole array is reported as one difference.
    if (written.is_object() && read.is_object()) {
        for (const auto& [key, value] : written.items()) {
            if (!read.contains(key)) {
                out.push_back(path + "/" + key + " is not read at all");
            } else {
                Differences(value, read[key], path + "/" + key, out);
            }
        }
        return;
    }
    if (written.is_array() && read.is_array() && written.size() == read.size()) {
        for (std::size_t i = 0; i < written.size(); ++i) Differences(written[i], read[i], path + "/" + std::to_string(i), out);
        return;
    }
    if (written != read) out.push_back(path + " is read as " + read.dump() + ", not " + written.dump());
}

AppConfig ReadOver(const AppConfig& base, const json& members, int line) {
    // The members are merged into the full base, so the reader gets a complete configuration and
    // untouched settings keep their base values.
    json written = AppConfigToJson(base);
    // The profile list mirrors the top level, which the members change: it is not theirs to check.
    if (!members.contains("profiles")) written["profiles"].erase("list");
    // A merge patch goes into nested objects but replaces arrays whole, and a null removes the
    // member. Patching only mapping/right/A leaves mapping/right/B as it was.
    written.merge_patch(members);
    AppConfig read = base;
    try {
        AppConfigFromJson(written, read);
    } catch (const json::exception& e) {
        throw CaseError(line, std::string("the configuration reader refuses it: ") + e.what());
    }
    // A misspelt or clamped member would leave the case testing something else than it says.
    std::vector<std::string> differences;
    // The round trip shows what the reader really took: a name it does not know is missing from
    // the second JSON, and a value it changed differs there.
    Differences(written, AppConfigToJson(read), "", differences);
    if (!differences.empty()) {
        std::string message = "the configuration reader does not take these members as written:";
        for (const auto& d : differences) message += "\n  " + d;
        throw CaseError(line, message);
    }
    return read;
}

}  // namespace joycon::webgui::mapping_cases
