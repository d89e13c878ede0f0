#include "gui/app/find_replace.h"

// Positions handed to and from the core count code points; a QPlainTextEdit counts UTF-16 units, so
// a character outside the Basic Multilingual Plane (an emoji) is one position in the core and
// two in the pane. Every search copies the pane's raw text once, converts it to code points and
// notes where the selection lies in both counts; the match found is mapped back the same way.

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "gui/app/user_dialogs.h"
#include "gui/widgets/rich_pane.h"
#include "text/text_utils.h"
#include "text/utf8.h"

namespace {

// A pane's text as code points, with the UTF-16 position at which each code point starts (and
// one entry past the end), so positions convert both ways without another pass.
struct PaneText {
    std::u32string text;
    std::vector<int> units;

    explicit PaneText(const QString& raw) {
        text.reserve(static_cast<std::size_t>(raw.size()));
        units.reserve(static_cast<std::size_t>(raw.size()) + 1);
        const qsizetype n = raw.size();
        for (qsizetype i = 0; i < n; ++i) {
            units.push_back(static_cast<int>(i));
            const QChar c = raw.at(i);
            if (c.isHighSurrogate() && i + 1 < n && raw.at(i + 1).isLowSurrogate()) {
                text.push_back(QChar::surrogateToUcs4(c, raw.at(i + 1)));
                ++i;
            } else {
                text.push_back(c.unicode());
            }
        }
        units.push_back(static_cast<int>(n));
    }

    // The code point that holds UTF-16 position unit (a position inside a pair counts as the
    // pair's start).
    std::int64_t CodePointAt(int unit) const {
        auto found = std::upper_bound(units.begin(), units.end(), unit);
        return static_cast<std::int64_t>(found - units.begin()) - 1;
    }
    int UnitAt(std::int64_t codePoint) const {
        const auto last = static_cast<std::int64_t>(units.size()) - 1;
        return units[static_cast<std::size_t>(std::clamp<std::int64_t>(codePoint, 0, last))];
    }
};

std::u32string CodePoints(const QString& text) {
    return PaneText(text).text;
}

// Selects UTF-16 range [start, end) in the pane and scrolls it into view.
void SelectUnits(RichPane* pane, int start, int end) {
    QTextCursor cursor = pane->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    pane->setTextCursor(cursor);
    pane->ensureCursorVisible();
}

void MoveToStart(RichPane* pane) {
    QTextCursor cursor = pane->textCursor();
    cursor.movePosition(QTextCursor::Start);
    pane->setTextCursor(cursor);
}

// A pane shows its selection also while another window has the focus, as the find and replace
// dialogs do: the inactive highlight takes the active one's colours.
void ShowSelectionUnfocused(RichPane* pane) {
    QPalette colours = pane->palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight,
                     colours.color(QPalette::Active, QPalette::Highlight));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Active, QPalette::HighlightedText));
    pane->setPalette(colours);
}

// The fixed options of the program's own searches: forward, case ignored, matching anywhere.
constexpr quillet::SearchOptions kPlainSearch{true, false, false};

}  // namespace

bool FindInPane(RichPane* pane, const QString& text, const quillet::SearchOptions& options) {
    if (pane == nullptr || text.isEmpty()) {
        return false;
    }
    // One position per QTextCursor position, line breaks as line feeds and no-break spaces kept.
    const QString raw = pane->RawText();
    if (raw.isEmpty()) {
        return false;
    }
    const PaneText copy(raw);
    const std::u32string pattern = CodePoints(text);
    const QTextCursor cursor = pane->textCursor();
    const std::int64_t selStart = copy.CodePointAt(cursor.selectionStart());
    const std::int64_t selLength = copy.CodePointAt(cursor.selectionEnd()) - selStart;
    const std::optional<std::int64_t> match =
        quillet::FindInText(copy.text, selStart, selLength, pattern, options);
    if (!match) {
        return false;
    }
    SelectUnits(pane, copy.UnitAt(*match),
                copy.UnitAt(*match + static_cast<std::int64_t>(pattern.size())));
    return true;
}

// The two modeless dialogs. Their controls carry names so that tests can drive them.
struct FindReplace::Dialogs {
    QDialog* find = nullptr;
    QLineEdit* findText = nullptr;
    QRadioButton* up = nullptr;
    QRadioButton* down = nullptr;
    QCheckBox* findMatchCase = nullptr;
    QCheckBox* findWholeWord = nullptr;

    QDialog* replace = nullptr;
    QLineEdit* replaceFind = nullptr;
    QLineEdit* replaceWith = nullptr;
    QCheckBox* replaceMatchCase = nullptr;
    QCheckBox* replaceWholeWord = nullptr;

    quillet::SearchOptions FindOptions() const {
        return {down->isChecked(), findMatchCase->isChecked(), findWholeWord->isChecked()};
    }
    quillet::SearchOptions ReplaceOptions() const {
        return {true, replaceMatchCase->isChecked(), replaceWholeWord->isChecked()};
    }
};

namespace {

QPushButton* DialogButton(QDialog* dialog, const char* name, const QString& text) {
    auto* button = new QPushButton(text, dialog);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QCheckBox* DialogBox(QDialog* dialog, const char* name, const QString& text) {
    auto* box = new QCheckBox(text, dialog);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QLineEdit* DialogEdit(QDialog* dialog, const char* name) {
    auto* edit = new QLineEdit(dialog);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMinimumWidth(220);
    return edit;
}

}  // namespace

FindReplace::FindReplace(RichPane* source, RichPane* processed, QWidget* owner,
                         std::function<bool()> isProtected)
    : QObject(owner),
      source_(source),
      processed_(processed),
      owner_(owner),
      isProtected_(std::move(isProtected)),
      dialogs_(new Dialogs) {
    Dialogs& d = *dialogs_;
    const Qt::WindowFlags toolFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint;

    // The find dialog: text, whole word, match case, direction; Find Next and Cancel.
    d.find = new QDialog(owner, toolFlags);
    d.find->setObjectName(QStringLiteral("FindDialog2"));
    d.find->setWindowTitle(QStringLiteral("Find"));
    d.find->setModal(false);
    d.findText = DialogEdit(d.find, "FindText");
    d.findWholeWord = DialogBox(d.find, "WholeWord", QStringLiteral("Match &whole word only"));
    d.findMatchCase = DialogBox(d.find, "MatchCase", QStringLiteral("Match &case"));
    auto* direction = new QGroupBox(QStringLiteral("Direction"), d.find);
    d.up = new QRadioButton(QStringLiteral("&Up"), direction);
    d.up->setObjectName(QStringLiteral("Up"));
    d.down = new QRadioButton(QStringLiteral("&Down"), direction);
    d.down->setObjectName(QStringLiteral("Down"));
    d.down->setChecked(true);
    auto* directionRow = new QHBoxLayout(direction);
    directionRow->addWidget(d.up);
    directionRow->addWidget(d.down);
    QPushButton* findNext = DialogButton(d.find, "FindNext", QStringLiteral("&Find Next"));
    findNext->setDefault(true);
    QPushButton* findCancel = DialogButton(d.find, "Cancel", QStringLiteral("Cancel"));
    {
        auto* grid = new QGridLayout(d.find);
        // A label's mnemonic shows as a literal "&" unless the label has a buddy to jump to.
        auto* findLabel = new QLabel(QStringLiteral("Fi&nd what:"), d.find);
        findLabel->setBuddy(d.findText);
        grid->addWidget(findLabel, 0, 0);
        grid->addWidget(d.findText, 0, 1, 1, 2);
        grid->addWidget(d.findWholeWord, 1, 0, 1, 2);
        grid->addWidget(d.findMatchCase, 2, 0, 1, 2);
        grid->addWidget(direction, 1, 2, 2, 1);
        auto* buttons = new QVBoxLayout;
        buttons->addWidget(findNext);
        buttons->addWidget(findCancel);
        buttons->addStretch();
        grid->addLayout(buttons, 0, 3, 3, 1);
    }
    connect(findNext, &QPushButton::clicked, this, &FindReplace::FindAgain);
    connect(findCancel, &QPushButton::clicked, d.find, &QDialog::hide);

    // The replace dialog: find and replace texts, whole word, match case; Find Next, Replace,
    // Replace All and Cancel. It searches forward.
    d.replace = new QDialog(owner, toolFlags);
    d.replace->setObjectName(QStringLiteral("ReplaceDialog1"));
    d.replace->setWindowTitle(QStringLiteral("Replace"));
    d.replace->setModal(false);
    d.replaceFind = DialogEdit(d.replace, "FindText");
    d.replaceWith = DialogEdit(d.replace, "ReplaceText");
    d.replaceWholeWord =
        DialogBox(d.replace, "WholeWord", QStringLiteral("Match &whole word only"));
    d.replaceMatchCase = DialogBox(d.replace, "MatchCase", QStringLiteral("Match &case"));
    QPushButton* replaceNext = DialogButton(d.replace, "FindNext", QStringLiteral("&Find Next"));
    replaceNext->setDefault(true);
    QPushButton* replaceOne = DialogButton(d.replace, "Replace", QStringLiteral("&Replace"));
    QPushButton* replaceAll = DialogButton(d.replace, "ReplaceAll", QStringLiteral("Replace &All"));
    QPushButton* replaceCancel = DialogButton(d.replace, "Cancel", QStringLiteral("Cancel"));
    {
        auto* grid = new QGridLayout(d.replace);
        auto* findLabel = new QLabel(QStringLiteral("Fi&nd what:"), d.replace);
        findLabel->setBuddy(d.replaceFind);
        grid->addWidget(findLabel, 0, 0);
        grid->addWidget(d.replaceFind, 0, 1);
        auto* withLabel = new QLabel(QStringLiteral("Re&place with:"), d.replace);
        withLabel->setBuddy(d.replaceWith);
        grid->addWidget(withLabel, 1, 0);
        grid->addWidget(d.replaceWith, 1, 1);
        grid->addWidget(d.replaceWholeWord, 2, 0, 1, 2);
        grid->addWidget(d.replaceMatchCase, 3, 0, 1, 2);
        auto* buttons = new QVBoxLayout;
        buttons->addWidget(replaceNext);
        buttons->addWidget(replaceOne);
        buttons->addWidget(replaceAll);
        buttons->addWidget(replaceCancel);
        buttons->addStretch();
        grid->addLayout(buttons, 0, 2, 5, 1);
    }
    connect(replaceNext, &QPushButton::clicked, this,
            [this] { FindInBoth(dialogs_->replaceFind->text(), dialogs_->ReplaceOptions()); });
    connect(replaceOne, &QPushButton::clicked, this, [this] {
        Replace(dialogs_->replaceFind->text(), dialogs_->replaceWith->text(),
                dialogs_->ReplaceOptions(), false);
    });
    connect(replaceAll, &QPushButton::clicked, this, [this] {
        Replace(dialogs_->replaceFind->text(), dialogs_->replaceWith->text(),
                dialogs_->ReplaceOptions(), true);
    });
    connect(replaceCancel, &QPushButton::clicked, d.replace, &QDialog::hide);
}

FindReplace::~FindReplace() {
    delete dialogs_;
}

void FindReplace::ShowFind() {
    dialogs_->find->show();
    dialogs_->find->raise();
    dialogs_->find->activateWindow();
    dialogs_->findText->setFocus();
}

void FindReplace::FindAgain() {
    FindInBoth(dialogs_->findText->text(), dialogs_->FindOptions());
}

void FindReplace::ShowReplace() {
    MoveToStart(source_);
    processed_->ensureCursorVisible();
    dialogs_->replace->show();
    dialogs_->replace->raise();
    dialogs_->replace->activateWindow();
    dialogs_->replaceFind->setFocus();
}

void FindReplace::FindInBoth(const QString& text, const quillet::SearchOptions& options) {
    // Each pane moves to its own next occurrence; one without a further match keeps its
    // selection, and nothing is reported.
    ShowSelectionUnfocused(source_);
    ShowSelectionUnfocused(processed_);
    FindInPane(source_, text, options);
    FindInPane(processed_, text, options);
}

namespace {

// Replaces the pane's selection by with. After a backward search the caret goes to the start of
// the replacement, so that the next backward search cannot find a match inside the text just
// written (which would never end when with contains the search text).
void ReplaceSelection(RichPane* pane, const QString& with, bool backward) {
    QTextCursor cursor = pane->textCursor();
    const int start = cursor.selectionStart();
    cursor.insertText(with, RichPane::WithoutSoftBreak(cursor.charFormat()));
    if (backward) {
        cursor.setPosition(start);
    }
    pane->setTextCursor(cursor);
}

bool SelectionIs(const RichPane* pane, const QString& text) {
    const QString selected = pane->SelectedRawText();
    return !selected.isEmpty() && selected.compare(text, Qt::CaseInsensitive) == 0;
}

}  // namespace

int FindReplace::Replace(const QString& find, const QString& with,
                         const quillet::SearchOptions& options, bool all) {
    // A read-only pane is being filled, processed or coloured, by work that holds positions in
    // it: a replacement would make them stale, so nothing is replaced until the work is done.
    if (source_->isReadOnly() || processed_->isReadOnly()) {
        UserDialogs::Get().Message(
            owner_, QStringLiteral("The page is still being loaded, processed or coloured; "
                                   "replace once it is done."));
        return 0;
    }
    const bool backward = !options.down;
    // The processed pane's selection is replaced only when it is the search text itself (and
    // not protected): a selection of something else that the user left there is never
    // overwritten by a replace meant for another text.
    auto replaceProcessed = [&] {
        if (SelectionIs(processed_, find) && !(isProtected_ && isProtected_())) {
            ReplaceSelection(processed_, with, backward);
        }
    };
    auto findNext = [&] {
        return FindInPane(source_, find, options) || FindInPane(processed_, find, options);
    };

    int replacements = 0;
    if (SelectionIs(source_, find)) {
        ++replacements;
        ReplaceSelection(source_, with, backward);
        replaceProcessed();
    }
    bool found = findNext();
    while (found && all) {
        ++replacements;
        if (SelectionIs(source_, find)) {
            ReplaceSelection(source_, with, backward);
        }
        replaceProcessed();
        found = findNext();
    }
    if (!found && !all) {
        UserDialogs::Get().Message(owner_,
                                   QStringLiteral("Cannot find \"") + find + QStringLiteral("\"."));
    }
    if (all) {
        UserDialogs::Get().Message(owner_,
                                   QString::number(replacements) + QStringLiteral(" replacements"));
    }
    return replacements;
}

void FindReplace::LocateText() {
    const QTextCursor selection = processed_->textCursor();
    if (!selection.hasSelection()) {
        UserDialogs::Get().Message(owner_, QStringLiteral("There is not text selected"));
        return;
    }
    ShowSelectionUnfocused(source_);
    MoveToStart(source_);

    // The selected text X and the words before it, read from one copy of each pane. The words
    // are looked for one after the other in the source, each from where the last was found, so
    // that the final search for X starts near the place X came from.
    const QString selected = processed_->SelectedRawText();
    const PaneText processed(processed_->RawText());
    const std::int64_t start = processed.CodePointAt(selection.selectionStart());
    // The 200 characters that end one character before the selection; when the selection
    // starts closer to the beginning, the context is what there is before that character.
    const std::int64_t contextEnd = std::max<std::int64_t>(start - 1, 0);
    const std::int64_t contextStart = std::max<std::int64_t>(start - 201, 0);
    std::u32string context =
        processed.text.substr(static_cast<std::size_t>(contextStart),
                              static_cast<std::size_t>(contextEnd - contextStart));
    // A paragraph end of the pane is the carriage return that ends a field.
    for (char32_t& c : context) {
        if (c == U'\n') {
            c = U'\r';
        }
    }
    const std::string words = quillet::TrimSpaces(quillet::utf8::FromU32(context));

    const PaneText source(source_->RawText());
    std::int64_t selStart = 0;
    std::int64_t selLength = 0;
    const std::size_t fields = quillet::FieldCount(words, " \r");
    for (std::size_t n = 1; n <= fields; ++n) {
        const std::u32string field = quillet::utf8::ToU32(quillet::FieldAt(words, " \r", n));
        if (field.size() <= 2) {
            continue;
        }
        const std::u32string core = field.substr(1, field.size() - 2);
        const std::optional<std::int64_t> match =
            quillet::FindInText(source.text, selStart, selLength, core, kPlainSearch);
        if (match) {
            selStart = *match;
            selLength = static_cast<std::int64_t>(core.size());
        } else {
            selStart = 0;
            selLength = 0;
        }
    }
    // Where the walk ended becomes the source pane's selection, from which X is looked for.
    SelectUnits(source_, source.UnitAt(selStart), source.UnitAt(selStart + selLength));
    processed_->setTextCursor(selection);
    FindInPane(source_, selected, kPlainSearch);
}
