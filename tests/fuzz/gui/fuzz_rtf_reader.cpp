// Feeds arbitrary bytes to the RTF reader of the source pane, first through the tokenizer alone
// and then into a real text document. Nothing may crash; every token must move through the
// input, its text must lie inside it, and the document must come out unmodified and without an
// undo step, whatever the bytes were.

#include <QByteArrayView>
#include <QGuiApplication>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gui/widgets/rtf_reader.h"

namespace {

bool Inside(QByteArrayView part, QByteArrayView whole) {
    return part.isEmpty() || (part.data() >= whole.data() &&
                              part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // A text document needs the font machinery of a GUI application, which the offscreen
    // platform gives without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    rtf::Tokenizer tokenizer(bytes);
    std::size_t tokens = 0;
    for (;;) {
        const rtf::Token token = tokenizer.Next();
        if (token.kind == rtf::Token::Kind::kEnd)
            break;
        // Each token but the end takes at least one byte, so there are never more of them.
        if (++tokens > size || !Inside(token.text, bytes) ||
            (token.kind == rtf::Token::Kind::kControlWord && token.word != "par" &&
             !Inside(token.word, bytes)))
            std::abort();
        if (token.kind == rtf::Token::Kind::kText && token.text.isEmpty())
            std::abort();
    }
    if (!tokenizer.AtEnd())
        std::abort();

    QTextDocument doc;
    doc.setPlainText(QStringLiteral("text of an earlier file"));
    ReadRtf(bytes, doc);
    if (doc.isModified() || doc.isUndoAvailable() || doc.isRedoAvailable())
        std::abort();
    return 0;
}
