#include "gui/online/form8.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWindow>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "app/error.h"
#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/user_dialogs.h"
#include "gui/widgets/rich_pane.h"
#include "online/http_client.h"
#include "online/link_candidates.h"

namespace fs = std::filesystem;

namespace {

QFont DialogFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

TForm1* DocumentWindow() {
    return App().form1;
}

// Reads the whole file as bytes; throws the system's reason when it cannot be read.
std::string ReadDownloadedFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw quillet::Error("Cannot open file " + path.string() + ": " + std::strerror(errno));
    }
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw quillet::Error("Cannot read file " + path.string());
    }
    return bytes;
}

// A new file of the user's own in the system's temporary folder, for one download. A name of
// the server's choosing never becomes a path: in the current folder it could overwrite and
// then delete a file of the user's (a crawled mirror's index.html, the template config.ql1).
fs::path MakePrivateDownloadFile() {
    std::string pattern = (fs::temp_directory_path() / "quillet-download-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        throw quillet::Error("Cannot create a temporary file in " +
                             fs::temp_directory_path().string() + ": " + std::strerror(errno));
    }
    ::close(fd);
    return pattern;
}

QString ByteCounter(std::int64_t rcvd, std::int64_t length) {
    return QString::number(rcvd) + QStringLiteral(" of ") + QString::number(length) +
           QStringLiteral(" bytes");
}

}  // namespace

TForm8::TForm8(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Http1(std::make_unique<quillet::HttpClient>()) {
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("Download URL"));
    setFont(DialogFont());
    setModal(false);

    Label1 = new QLabel(QStringLiteral("Enter a URL and press OK (e.g. www.example.org)"), this);
    Label1->setObjectName(QStringLiteral("Label1"));

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    // A chosen candidate is fetched as it is; what the user types is not added to the list.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setEditText(QStringLiteral("Enter URL"));

    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The counter takes the room beside the buttons and keeps it whatever count it shows, so
    // that the buttons never move; eight-digit counts fit.
    Label2->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Label2->setMinimumWidth(
        Label2->fontMetrics().horizontalAdvance(QStringLiteral("99999999 of 99999999 bytes")));

    OK = MakeButton(this, "OK", QStringLiteral("OK"));
    OK->setDefault(true);
    Cancel = MakeButton(this, "Cancel", QStringLiteral("Cancel"));
    Cancel->setEnabled(false);
    Close = MakeButton(this, "Close", QStringLiteral("Close"));

    // The caption and the address over the byte counter and the three buttons; the dialog
    // has its design size, or more where a style or font needs it.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(Label2, 1);
    buttons->addWidget(OK);
    buttons->addWidget(Cancel);
    buttons->addWidget(Close);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(2);
    column->addWidget(Label1);
    column->addWidget(ComboBox1);
    column->addSpacing(4);
    column->addLayout(buttons);
    setFixedSize(column->sizeHint().expandedTo(QSize(395, 86)));

    connect(OK, &QPushButton::clicked, this, &TForm8::OKClick);
    connect(Cancel, &QPushButton::clicked, this, &TForm8::CancelClick);
    connect(Close, &QPushButton::clicked, this, &TForm8::CloseClick);

    if (TForm1* form1 = DocumentWindow()) {
        Http1->Deadline = std::chrono::seconds(form1->StartSettings().settings.downloadTimeout);
    }
    Http1->OnDocBegin = [this] { Docbegin(); };
    Http1->OnDocData = [this] { process(); };
    Http1->OnDocEnd = [this] { Docend(); };
}

TForm8::~TForm8() {
    // A fetch cannot outlive the dialog whose events it raises.
    Http1->OnDocBegin = nullptr;
    Http1->OnDocData = nullptr;
    Http1->OnDocEnd = nullptr;
    Http1->Abort();
    RemoveStreamFile();
}

void TForm8::PasteAddress(const QString& text) {
    ComboBox1->setEditText(text);
}

void TForm8::OfferLinks(const QString& selectedText, const QString& sourceText) {
    // A selection across lines reads with paragraph separators; the address keeps plain breaks,
    // which the client drops around an address.
    QString selected = selectedText;
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    const QByteArray utf8 = sourceText.toUtf8();
    const std::vector<std::string> links = quillet::CollectLinkCandidates(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    QStringList items;
    items.reserve(static_cast<qsizetype>(links.size()));
    for (const std::string& link : links)
        items << QString::fromStdString(link);
    const QSignalBlocker quiet(ComboBox1);
    ComboBox1->clear();
    ComboBox1->addItems(items);
    // Filling the list must not pick a candidate: the address is the selection, even empty.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(selected);
}

QStringList TForm8::Candidates() const {
    QStringList items;
    for (int i = 0; i < ComboBox1->count(); ++i)
        items << ComboBox1->itemText(i);
    return items;
}

void TForm8::setVisible(bool visible) {
    // The dialog stays above the Document window while it is open: it is that window's
    // transient, which the window manager keeps on top of it.
    if (visible) {
        if (TForm1* form1 = DocumentWindow()) {
            form1->winId();
            winId();
            if (windowHandle() != nullptr)
                windowHandle()->setTransientParent(form1->windowHandle());
        }
    }
    QDialog::setVisible(visible);
}

void TForm8::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        // The dialog opens on its address, selected so that typing replaces it, wherever the
        // focus was left when it was last hidden: a Cancel pressed from the keyboard passes the
        // focus to Close as it is disabled, and Enter would then close the dialog.
        ComboBox1->setFocus(Qt::OtherFocusReason);
        ComboBox1->lineEdit()->selectAll();
    }
    Mostar();
}

void TForm8::Mostar() {
    OK->setEnabled(true);
    Cancel->setEnabled(Http1->Busy());
}

void TForm8::SetFetching(bool fetching) {
    OK->setEnabled(!fetching);
    Cancel->setEnabled(fetching);
}

void TForm8::OKClick() {
    const QString address = ComboBox1->currentText();
    if (address.isEmpty()) {
        UserDialogs::Get().Message(this, QStringLiteral("No URL entered"));
        return;
    }
    // A second OK while a fetch runs (possible after Close and showing the dialog again) is
    // refused by the client; its address and stream belong to the running fetch, so they are
    // left alone here.
    const bool alreadyRunning = Http1->Busy();
    SetFetching(true);
    if (!alreadyRunning) {
        Http1->SetAddress(address.toStdString());
        Http1->SetReceiveStream(nullptr);
        // Each download counts its own bytes from zero.
        Label2->setText(ByteCounter(0, -1));
    }
    try {
        Http1->Get([] { QCoreApplication::processEvents(); });
    } catch (const quillet::Error& error) {
        // The dialog is back in the state of the client before the message waits for the user:
        // idle after its own fetch failed, fetching while the refused one's predecessor goes on.
        if (!alreadyRunning) {
            // A body that began without ending is not loaded, and its partial file is not
            // kept. The source pane still holds the document it held, so the caption and the
            // panes still agree.
            RemoveStreamFile();
        }
        SetFetching(Http1->Busy());
        UserDialogs::Get().Message(this, QStringLiteral("Can not get file ") + address +
                                             QLatin1Char('\r') + QString::fromUtf8(error.what()));
    }
}

void TForm8::CancelClick() {
    Http1->Abort();
    SetFetching(false);
}

void TForm8::CloseClick() {
    hide();
}

void TForm8::Docbegin() {
    // The source pane keeps its document until the new one is whole (or the part an abort
    // leaves is loaded): a download that fails on the way loses nothing.
    const fs::path file = MakePrivateDownloadFile();
    streamFile_ = file.string();
    auto stream = std::make_unique<std::ofstream>(file, std::ios::binary | std::ios::trunc);
    if (!*stream) {
        const int error = errno;
        RemoveStreamFile();
        throw quillet::Error("Cannot create file " + file.string() + ": " + std::strerror(error));
    }
    stream_ = std::move(stream);
    Http1->SetReceiveStream(stream_.get());
    Label2->setText(ByteCounter(0, Http1->ContentLength()));
}

void TForm8::process() {
    Label2->setText(ByteCounter(Http1->RcvdCount(), Http1->ContentLength()));
}

void TForm8::Docend() {
    SetFetching(false);
    if (!stream_)
        return;
    hide();
    ReleaseStream();
    emit bodyReceived();

    TForm1* form1 = DocumentWindow();
    if (form1 == nullptr)
        return;
    const std::string docName = Http1->DocName();
    const fs::path file = streamFile_;
    QString note;
    if (!Http1->Complete()) {
        // Only the part before an abort arrived: the caption says so while it is shown.
        const std::int64_t length = Http1->ContentLength();
        std::string got = quillet::GroupedCount(Http1->RcvdCount());
        if (length >= 0)
            got += " of " + quillet::GroupedCount(length);
        note = QStringLiteral(" (incomplete page: ") + QString::fromStdString(got) +
               QStringLiteral(" bytes)");
    }
    form1->ResetForWebDocument();
    form1->ShowFetchedPage(ReadDownloadedFile(file), Http1->Charset(), docName, note);

    // The page is shown before its temporary file goes, so that a file that cannot be deleted
    // leaves the page in the window, not a hidden source pane.
    std::error_code removeError;
    const bool removed = fs::remove(file, removeError);
    streamFile_.clear();
    if (!removed && removeError) {
        throw quillet::Error("Cannot delete file " + file.string() + ": " + removeError.message());
    }
}

void TForm8::ReleaseStream() {
    if (stream_) {
        Http1->SetReceiveStream(nullptr);
        stream_->close();
        stream_.reset();
    }
}

void TForm8::RemoveStreamFile() {
    ReleaseStream();
    if (!streamFile_.empty()) {
        std::error_code ignored;
        fs::remove(streamFile_, ignored);
        streamFile_.clear();
    }
}
