#include "gui/widgets/rtf_reader.h"

#include <QColor>
#include <QHash>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "text/charset.h"

// The reader works in two layers: the tokenizer turns bytes into tokens, and the interpreter
// keeps a stack of group states and sends text, in runs of one format, to a QTextCursor. Text is
// collected into the current run until the format changes or a paragraph ends, so the document
// gets one insertion per run rather than one per character.

namespace rtf {

namespace {

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

Token Tokenizer::Next() {
    while (pos_ < bytes_.size()) {
        const char c = bytes_[pos_];
        if (c == '\r' || c == '\n') {
            ++pos_;
            continue;
        }
        Token token;
        if (c == '{') {
            ++pos_;
            token.kind = Token::Kind::kGroupOpen;
            return token;
        }
        if (c == '}') {
            ++pos_;
            token.kind = Token::Kind::kGroupClose;
            return token;
        }
        if (c == '\\') {
            // A broken hex escape stands for nothing; the loop goes on after it rather than
            // ReadControl calling Next again, which a file of a million of them would take as
            // deep as its length.
            Token control = ReadControl();
            if (control.kind == Token::Kind::kEnd && pos_ < bytes_.size())
                continue;
            return control;
        }
        const qsizetype start = pos_;
        while (pos_ < bytes_.size()) {
            const char t = bytes_[pos_];
            if (t == '\\' || t == '{' || t == '}' || t == '\r' || t == '\n')
                break;
            ++pos_;
        }
        token.kind = Token::Kind::kText;
        token.text = bytes_.sliced(start, pos_ - start);
        return token;
    }
    return Token{};
}

Token Tokenizer::ReadControl() {
    Token token;
    ++pos_;  // the backslash
    if (pos_ >= bytes_.size())
        return token;
    const char c = bytes_[pos_];
    if (IsLetter(c)) {
        const qsizetype start = pos_;
        while (pos_ < bytes_.size() && IsLetter(bytes_[pos_]))
            ++pos_;
        token.kind = Token::Kind::kControlWord;
        token.word = bytes_.sliced(start, pos_ - start);
        bool negative = false;
        if (pos_ + 1 < bytes_.size() && bytes_[pos_] == '-' && IsDigit(bytes_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        if (pos_ < bytes_.size() && IsDigit(bytes_[pos_])) {
            // Every digit is consumed so that the rest of a huge number does not turn into text,
            // but the value stops growing at the limit of an int.
            constexpr std::int64_t kLimit = std::numeric_limits<int>::max();
            std::int64_t value = 0;
            while (pos_ < bytes_.size() && IsDigit(bytes_[pos_])) {
                value = std::min<std::int64_t>(kLimit, value * 10 + (bytes_[pos_] - '0'));
                ++pos_;
            }
            token.hasParameter = true;
            token.parameter = static_cast<int>(negative ? -value : value);
        }
        if (pos_ < bytes_.size() && bytes_[pos_] == ' ')
            ++pos_;  // the delimiter is no text
        return token;
    }
    ++pos_;
    if (c == '\'') {
        if (pos_ + 1 >= bytes_.size()) {
            // The file ends inside the escape, which then stands for nothing.
            pos_ = bytes_.size();
            return token;
        }
        const int high = HexValue(bytes_[pos_]);
        const int low = HexValue(bytes_[pos_ + 1]);
        if (high < 0 || low < 0)
            return token;  // nothing, and Next reads on after the backslash and quote
        pos_ += 2;
        token.kind = Token::Kind::kHexByte;
        token.byte = static_cast<unsigned char>(high * 16 + low);
        return token;
    }
    if (c == '\r' || c == '\n') {
        // A backslash before a line break is an old way of writing \par.
        token.kind = Token::Kind::kControlWord;
        token.word = QByteArrayView("par");
        return token;
    }
    token.kind = Token::Kind::kControlSymbol;
    token.symbol = c;
    return token;
}

void Tokenizer::SkipBytes(qint64 count) {
    if (count <= 0)
        return;
    pos_ = count >= bytes_.size() - pos_ ? bytes_.size() : pos_ + static_cast<qsizetype>(count);
}

namespace {

enum class Destination { kText, kSkip, kFontTable, kColourTable };

struct CharState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool hidden = false;
    int halfPoints = 24;
    int font = -1;   // -1: the document's default font
    int colour = 0;  // 0: the automatic colour
    bool operator==(const CharState&) const = default;
};

struct GroupState {
    CharState chars;
    Destination destination = Destination::kText;
    // The destination an "\ud" group inside "\upr" returns to.
    Destination uprOuter = Destination::kText;
    int unicodeSkip = 1;  // \ucN: fallback characters after each \uN
    Qt::Alignment alignment = Qt::AlignLeft;
};

struct FontEntry {
    QString name;
    int codePage = 0;  // 0: the document's code page
};

// The destinations whose contents are not body text. Anything starting with "\*" is skipped too.
bool IsSkippedDestination(QByteArrayView word) {
    static const QByteArrayView kSkipped[] = {
        "aftncn",
        "aftnsep",
        "aftnsepc",
        "annotation",
        "atnauthor",
        "atnid",
        "author",
        "bkmkend",
        "bkmkstart",
        "buptim",
        "category",
        "comment",
        "company",
        "creatim",
        "datastore",
        "doccomm",
        "docvar",
        "fldinst",
        "filetbl",
        "footer",
        "footerf",
        "footerl",
        "footerr",
        "footnote",
        "ftncn",
        "ftnsep",
        "ftnsepc",
        "generator",
        "header",
        "headerf",
        "headerl",
        "headerr",
        "hlinkbase",
        "info",
        "keywords",
        "latentstyles",
        "listoverridetable",
        "listtable",
        "manager",
        "nonshppict",
        "objdata",
        "object",
        "operator",
        "pgdsctbl",
        "pict",
        "pn",
        "printim",
        "private",
        "revtbl",
        "revtim",
        "rsidtbl",
        "rxe",
        "shpinst",
        "stylesheet",
        "subject",
        "tc",
        "template",
        "themedata",
        "title",
        "txe",
        "userprops",
        "xe",
        "xmlnstbl",
        "colorschememapping",
        "wgrffmtfilter",
    };
    return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
}

// The Windows code page of a font's \fcharset, or 0 when the document's code page applies.
int CodePageOfCharset(int charset) {
    switch (charset) {
        case 128:
            return 932;
        case 129:
            return 949;
        case 134:
            return 936;
        case 136:
            return 950;
        case 161:
            return 1253;
        case 162:
            return 1254;
        case 163:
            return 1258;
        case 177:
            return 1255;
        case 178:
            return 1256;
        case 186:
            return 1257;
        case 204:
            return 1251;
        case 222:
            return 874;
        case 238:
            return 1250;
        default:
            return 0;
    }
}

// The name the text codecs know a code page by.
QByteArray CodecName(int codePage) {
    switch (codePage) {
        case 10000:
            return "macintosh";
        case 437:
        case 850:
            return "IBM" + QByteArray::number(codePage);
        case 65001:
            return "UTF-8";
        default:
            return "windows-" + QByteArray::number(codePage);
    }
}

// A character that a control word stands for, or 0.
char16_t SpecialCharacter(QByteArrayView word) {
    struct Entry {
        QByteArrayView word;
        char16_t character;
    };
    static const Entry kEntries[] = {
        {"tab", u'\t'},           {"line", QChar::LineSeparator},
        {"emdash", u'\u2014'},    {"endash", u'\u2013'},
        {"bullet", u'\u2022'},    {"lquote", u'\u2018'},
        {"rquote", u'\u2019'},    {"ldblquote", u'\u201C'},
        {"rdblquote", u'\u201D'}, {"emspace", u'\u2003'},
        {"enspace", u'\u2002'},   {"qmspace", u'\u2005'},
        {"zwj", u'\u200D'},       {"zwnj", u'\u200C'},
        {"ltrmark", u'\u200E'},   {"rtlmark", u'\u200F'},
        {"cell", u'\t'},          {"nestcell", u'\t'},
    };
    for (const Entry& entry : kEntries) {
        if (entry.word == word)
            return entry.character;
    }
    return 0;
}

// Underline control words that switch underlining on (\ulc, the underline colour, does not).
bool IsUnderlineOn(QByteArrayView word) {
    static const QByteArrayView kWords[] = {
        "ul",         "uld",       "uldash",     "uldashd", "uldashdd", "uldb",
        "ulhwave",    "ulldash",   "ulth",       "ulthd",   "ulthdash", "ulthdashd",
        "ulthdashdd", "ulthldash", "ululdbwave", "ulw",     "ulwave",
    };
    return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

class Interpreter {
  public:
    explicit Interpreter(QTextDocument& doc) : cursor_(&doc) {}

    void Run(QByteArrayView bytes);

  private:
    GroupState& State() { return stack_.back(); }
    void OpenGroup();
    // Returns false when the outer group closed, which ends the document.
    bool CloseGroup();
    void ControlWord(const Token& token);
    void ControlSymbol(char symbol);
    void HexByte(unsigned char byte);
    void Text(QByteArrayView text);
    void UnicodeCharacter(int value);

    // Adds characters to the body or to the font table, as the destination asks.
    void Append(QStringView text);
    void AppendCharacter(char16_t c) { Append(QStringView(&c, 1)); }
    // Whether the next fallback character is to be dropped (and counts it).
    bool SkipFallback();
    void FlushBytes();
    void FlushRun();
    // Ends the document: writes the last run and the paragraphs still to be started.
    void Finish();
    void EndParagraph() { ++pendingBreaks_; }
    int CodePage();
    QTextCharFormat FormatOf(const CharState& chars) const;

    Tokenizer* tokenizer_ = nullptr;
    QTextCursor cursor_;
    std::vector<GroupState> stack_;
    int overflowDepth_ = 0;  // groups opened beyond kMaxGroupDepth
    int fallbackToSkip_ = 0;

    int documentCodePage_ = 1252;
    int defaultFont_ = -1;
    QHash<int, FontEntry> fonts_;
    int fontEntry_ = -1;  // the font table entry being read
    std::vector<std::optional<QColor>> colours_;
    int red_ = -1, green_ = -1, blue_ = -1;

    // Bytes from \'hh waiting to be decoded together, since one character of a double-byte code
    // page takes two of them.
    QByteArray pendingBytes_;
    int pendingCodePage_ = 0;
    int decoderCodePage_ = 0;
    QStringDecoder decoder_;

    QString run_;
    CharState runChars_;
    int pendingBreaks_ = 0;
    bool blockStarted_ = false;
    char16_t pendingHighSurrogate_ = 0;
};

void Interpreter::Run(QByteArrayView bytes) {
    Tokenizer tokenizer(bytes);
    tokenizer_ = &tokenizer;
    bool started = false;
    for (;;) {
        const Token token = tokenizer.Next();
        if (token.kind == Token::Kind::kEnd)
            break;
        if (token.kind != Token::Kind::kHexByte)
            FlushBytes();
        if (!started) {
            // Anything before the outer group's brace is not part of the document.
            if (token.kind != Token::Kind::kGroupOpen)
                continue;
            started = true;
            stack_.push_back(GroupState{});
            continue;
        }
        switch (token.kind) {
            case Token::Kind::kGroupOpen:
                OpenGroup();
                break;
            case Token::Kind::kGroupClose:
                if (!CloseGroup()) {
                    tokenizer_ = nullptr;
                    Finish();
                    return;
                }
                break;
            case Token::Kind::kControlWord:
                ControlWord(token);
                break;
            case Token::Kind::kControlSymbol:
                ControlSymbol(token.symbol);
                break;
            case Token::Kind::kHexByte:
                HexByte(token.byte);
                break;
            case Token::Kind::kText:
                Text(token.text);
                break;
            case Token::Kind::kEnd:
                break;
        }
    }
    // A truncated file: the groups still open end here.
    FlushBytes();
    Finish();
    tokenizer_ = nullptr;
}

void Interpreter::Finish() {
    FlushRun();
    // The last \par ends the last paragraph; every one before it starts a new one, even when no
    // text follows.
    while (pendingBreaks_ > 1) {
        cursor_.insertBlock();
        --pendingBreaks_;
    }
    pendingBreaks_ = 0;
}

void Interpreter::OpenGroup() {
    fallbackToSkip_ = 0;
    if (static_cast<int>(stack_.size()) >= kMaxGroupDepth) {
        ++overflowDepth_;
        return;
    }
    stack_.push_back(stack_.back());
}

bool Interpreter::CloseGroup() {
    fallbackToSkip_ = 0;
    if (overflowDepth_ > 0) {
        --overflowDepth_;
        return true;
    }
    const Destination closing = State().destination;
    if (closing == Destination::kFontTable)
        fontEntry_ = -1;
    stack_.pop_back();
    return !stack_.empty();
}

bool Interpreter::SkipFallback() {
    if (fallbackToSkip_ <= 0)
        return false;
    --fallbackToSkip_;
    return true;
}

void Interpreter::ControlWord(const Token& token) {
    const QByteArrayView word = token.word;
    const int param = token.parameter;
    GroupState& state = State();

    if (word == "bin") {
        // Binary data follows; its bytes are never control words or text.
        if (token.hasParameter)
            tokenizer_->SkipBytes(param);
        return;
    }
    if (word == "ud") {
        state.destination = state.uprOuter;
        return;
    }
    if (state.destination == Destination::kSkip)
        return;
    if (SkipFallback())
        return;

    if (word == "fonttbl") {
        state.destination = Destination::kFontTable;
        return;
    }
    if (word == "colortbl") {
        state.destination = Destination::kColourTable;
        return;
    }
    if (word == "upr") {
        // The group holds a code-page version and a Unicode version ("\ud") of the same text.
        state.uprOuter = state.destination;
        state.destination = Destination::kSkip;
        return;
    }
    if (IsSkippedDestination(word)) {
        state.destination = Destination::kSkip;
        return;
    }

    if (state.destination == Destination::kFontTable) {
        if (word == "f") {
            fontEntry_ = param;
            fonts_[fontEntry_];  // the entry exists from here on, even without a name
        } else if (word == "fcharset" && fontEntry_ >= 0) {
            fonts_[fontEntry_].codePage = CodePageOfCharset(param);
        } else if (word == "u") {
            UnicodeCharacter(param);
        } else if (word == "uc") {
            state.unicodeSkip = std::max(0, param);
        }
        return;
    }
    if (state.destination == Destination::kColourTable) {
        const int component = std::clamp(param, 0, 255);
        if (word == "red")
            red_ = component;
        if (word == "green")
            green_ = component;
        if (word == "blue")
            blue_ = component;
        return;
    }

    CharState& chars = state.chars;
    const bool on = !token.hasParameter || param != 0;
    if (word == "par" || word == "row" || word == "page" || word == "sect") {
        EndParagraph();
    } else if (const char16_t special = SpecialCharacter(word)) {
        AppendCharacter(special);
    } else if (word == "u") {
        UnicodeCharacter(param);
    } else if (word == "uc") {
        state.unicodeSkip = std::max(0, param);
    } else if (word == "b") {
        chars.bold = on;
    } else if (word == "i") {
        chars.italic = on;
    } else if (IsUnderlineOn(word)) {
        chars.underline = on;
    } else if (word == "ulnone") {
        chars.underline = false;
    } else if (word == "v") {
        chars.hidden = on;
    } else if (word == "fs") {
        // Half points; a size of nothing or less keeps the default size.
        chars.halfPoints = param > 0 ? std::min(param, 3276) : 24;
    } else if (word == "cf") {
        chars.colour = std::max(0, param);
    } else if (word == "f") {
        chars.font = param;
    } else if (word == "plain") {
        chars = CharState{};
    } else if (word == "pard") {
        state.alignment = Qt::AlignLeft;
    } else if (word == "ql") {
        state.alignment = Qt::AlignLeft;
    } else if (word == "qc") {
        state.alignment = Qt::AlignHCenter;
    } else if (word == "qr") {
        state.alignment = Qt::AlignRight;
    } else if (word == "qj") {
        state.alignment = Qt::AlignJustify;
    } else if (word == "ansicpg") {
        if (param > 0)
            documentCodePage_ = param;
    } else if (word == "ansi") {
        documentCodePage_ = 1252;
    } else if (word == "mac") {
        documentCodePage_ = 10000;
    } else if (word == "pc") {
        documentCodePage_ = 437;
    } else if (word == "pca") {
        documentCodePage_ = 850;
    } else if (word == "deff") {
        defaultFont_ = param;
    }
}

void Interpreter::ControlSymbol(char symbol) {
    GroupState& state = State();
    if (symbol == '*') {
        // An optional destination: a reader that does not know it skips it, and this one knows
        // none of them except "\ud", which undoes the skip.
        state.destination = Destination::kSkip;
        return;
    }
    if (state.destination == Destination::kSkip)
        return;
    if (SkipFallback())
        return;
    switch (symbol) {
        case '\\':
        case '{':
        case '}':
            Append(QString(QChar::fromLatin1(symbol)));
            break;
        case '~':
            AppendCharacter(u'\u00A0');
            break;
        case '-':
            AppendCharacter(u'\u00AD');
            break;
        case '_':
            AppendCharacter(u'\u2011');
            break;
        case '\t':
            AppendCharacter(u'\t');
            break;
        default:
            // \| and \: belong to formulas and index entries; others mean nothing to us.
            break;
    }
}

int Interpreter::CodePage() {
    const GroupState& state = State();
    if (state.destination == Destination::kText) {
        const int font = state.chars.font >= 0 ? state.chars.font : defaultFont_;
        const auto it = fonts_.constFind(font);
        if (it != fonts_.constEnd() && it->codePage != 0)
            return it->codePage;
    }
    return documentCodePage_;
}

void Interpreter::HexByte(unsigned char byte) {
    const Destination destination = State().destination;
    if (destination == Destination::kSkip || destination == Destination::kColourTable)
        return;
    if (SkipFallback())
        return;
    const int codePage = CodePage();
    if (!pendingBytes_.isEmpty() && codePage != pendingCodePage_)
        FlushBytes();
    pendingCodePage_ = codePage;
    pendingBytes_.append(static_cast<char>(byte));
}

void Interpreter::FlushBytes() {
    if (pendingBytes_.isEmpty())
        return;
    QString decoded;
    if (pendingCodePage_ != 1252) {
        if (decoderCodePage_ != pendingCodePage_) {
            const QByteArray name = CodecName(pendingCodePage_);
            decoder_ = QStringDecoder(name.constData());
            decoderCodePage_ = pendingCodePage_;
        }
        if (decoder_.isValid()) {
            decoder_.resetState();
            decoded = decoder_(pendingBytes_);
        }
    }
    if (decoded.isEmpty()) {
        // Windows-1252, and the fallback for a code page this machine cannot decode.
        decoded.reserve(pendingBytes_.size());
        for (const char b : std::as_const(pendingBytes_)) {
            decoded.append(QChar(static_cast<char16_t>(
                quillet::Windows1252ToUnicode(static_cast<unsigned char>(b)))));
        }
    }
    pendingBytes_.clear();
    Append(decoded);
}

void Interpreter::Text(QByteArrayView text) {
    const Destination destination = State().destination;
    if (destination == Destination::kSkip)
        return;
    if (destination == Destination::kColourTable) {
        // Each ';' ends one entry; an entry without components is the automatic colour.
        for (const char c : text) {
            if (c != ';')
                continue;
            if (red_ < 0 && green_ < 0 && blue_ < 0) {
                colours_.emplace_back();
            } else {
                colours_.emplace_back(
                    QColor(std::max(red_, 0), std::max(green_, 0), std::max(blue_, 0)));
            }
            red_ = green_ = blue_ = -1;
        }
        return;
    }
    while (!text.isEmpty() && fallbackToSkip_ > 0) {
        text = text.sliced(1);
        --fallbackToSkip_;
    }
    if (text.isEmpty())
        return;
    QString decoded;
    decoded.reserve(text.size());
    for (const char b : text) {
        const auto u = static_cast<unsigned char>(b);
        decoded.append(
            QChar(static_cast<char16_t>(u < 0x80 ? u : quillet::Windows1252ToUnicode(u))));
    }
    Append(decoded);
}

void Interpreter::UnicodeCharacter(int value) {
    // \uN is a signed 16-bit number; some writers give a whole code point instead, which is
    // taken as it stands when it is one.
    char32_t c = 0xFFFD;
    if (value < 0 && value >= -32768) {
        c = static_cast<char32_t>(value + 65536);
    } else if (value >= 0 && value <= 0x10FFFF) {
        c = static_cast<char32_t>(value);
    }
    fallbackToSkip_ = State().unicodeSkip;
    if (c >= 0xD800 && c <= 0xDBFF) {
        pendingHighSurrogate_ = static_cast<char16_t>(c);
        return;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
        if (pendingHighSurrogate_ != 0) {
            const char16_t pair[2] = {pendingHighSurrogate_, static_cast<char16_t>(c)};
            pendingHighSurrogate_ = 0;
            Append(QStringView(pair, 2));
        } else {
            AppendCharacter(u'\uFFFD');
        }
        return;
    }
    const char32_t one[1] = {c};
    Append(QString::fromUcs4(one, 1));
}

void Interpreter::Append(QStringView text) {
    // Control characters are no text, whether they come as bytes, \'hh or \uN; only the tab
    // stands for itself.
    const auto isControl = [](QChar c) { return c.unicode() < 0x20 && c != u'\t'; };
    QString filtered;
    if (std::any_of(text.begin(), text.end(), isControl)) {
        for (const QChar c : text) {
            if (!isControl(c))
                filtered.append(c);
        }
        text = filtered;
    }
    if (text.isEmpty())
        return;
    if (pendingHighSurrogate_ != 0) {
        // A high surrogate without its low half.
        pendingHighSurrogate_ = 0;
        const char16_t replacement = u'\uFFFD';
        Append(QStringView(&replacement, 1));
    }
    GroupState& state = State();
    if (state.destination == Destination::kFontTable) {
        if (fontEntry_ < 0)
            return;
        QString& name = fonts_[fontEntry_].name;
        for (const QChar c : text) {
            if (c == u';') {
                fontEntry_ = -1;  // the entry's name is complete
                return;
            }
            name.append(c);
        }
        return;
    }
    if (state.destination != Destination::kText || state.chars.hidden)
        return;
    if (pendingBreaks_ > 0 || !blockStarted_ || !(state.chars == runChars_))
        FlushRun();
    while (pendingBreaks_ > 0) {
        cursor_.insertBlock();
        --pendingBreaks_;
        blockStarted_ = false;
    }
    if (!blockStarted_) {
        QTextBlockFormat block;
        block.setAlignment(state.alignment);
        cursor_.setBlockFormat(block);
        blockStarted_ = true;
    }
    runChars_ = state.chars;
    run_.append(text);
}

QTextCharFormat Interpreter::FormatOf(const CharState& chars) const {
    QTextCharFormat format;
    if (chars.bold)
        format.setFontWeight(QFont::Bold);
    if (chars.italic)
        format.setFontItalic(true);
    if (chars.underline)
        format.setFontUnderline(true);
    format.setFontPointSize(chars.halfPoints / 2.0);
    const int font = chars.font >= 0 ? chars.font : defaultFont_;
    const auto it = fonts_.constFind(font);
    if (it != fonts_.constEnd() && !it->name.trimmed().isEmpty()) {
        format.setFontFamilies(QStringList{it->name.trimmed()});
    }
    if (chars.colour > 0 && chars.colour < static_cast<int>(colours_.size()) &&
        colours_[chars.colour].has_value()) {
        format.setForeground(*colours_[chars.colour]);
    }
    return format;
}

void Interpreter::FlushRun() {
    if (run_.isEmpty())
        return;
    cursor_.insertText(run_, FormatOf(runChars_));
    run_.clear();
}

}  // namespace

}  // namespace rtf

bool IsRtf(QByteArrayView bytes) {
    return bytes.startsWith("{\\rtf");
}

void ReadRtf(QByteArrayView bytes, QTextDocument& doc) {
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    doc.clear();
    {
        // One edit block lets the document lay itself out once at the end instead of once per
        // run, which would take time proportional to the square of a long paragraph.
        QTextCursor edit(&doc);
        edit.beginEditBlock();
        rtf::Interpreter interpreter(doc);
        interpreter.Run(bytes);
        edit.endEditBlock();
    }
    doc.setUndoRedoEnabled(undo);
    doc.setModified(false);
}
