#pragma once

// The Download URL dialog: fetches one document over HTTP into a private temporary file and
// opens it in the Document window's source pane as if it had been read from disk; the document
// keeps the name the address gives it, for the caption and everything that reads the current
// file name. The fetch runs on the GUI thread; the client keeps the event loop turning while it
// waits, so Cancel, Close and the Document window stay usable. The body goes to disk as it
// arrives and is read back only once it is complete (or cut short by Cancel).
//
// Two states: idle (OK on, Cancel off, no stream) and fetching (OK off, Cancel on), from OKClick
// until the document ends or the fetch fails. Close only hides the dialog; a running fetch goes
// on and its document is still loaded when it ends.

#include <QDialog>
#include <QString>
#include <fstream>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QShowEvent;

namespace quillet {
class HttpClient;
}

class TForm8 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm8(QWidget* parent = nullptr);
    ~TForm8() override;

    // The start of DownloadURL1Click: the source pane's selection becomes the address, and the
    // absolute addresses sourceText refers to (href values, then src values) fill the list.
    void OfferLinks(const QString& selectedText, const QString& sourceText);
    // The Document window's Paste while this dialog is active: the address box takes text.
    void PasteAddress(const QString& text);

    // The link candidates now in the address box's list.
    QStringList Candidates() const;

    quillet::HttpClient& Client() { return *Http1; }

    void setVisible(bool visible) override;

  public slots:
    void OKClick();
    void CancelClick();
    void CloseClick();

  signals:
    // The whole body is on disk and the document is about to be loaded into the source pane.
    void bodyReceived();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The client's document events.
    void Docbegin();
    void process();
    void Docend();
    // The dialog's OnShow: OK on; Cancel on only while a fetch runs, so a fetch that goes on
    // behind a closed and reopened dialog can still be stopped.
    void Mostar();
    void SetFetching(bool fetching);
    // Closes the received-data stream and forgets it.
    void ReleaseStream();
    // Closes the stream and deletes its temporary file, if there is one.
    void RemoveStreamFile();

  private:
    // The window's tests read and drive the controls directly, as a user would; no other
    // window does: they use the typed methods above.
    friend class TestDownloadDialog;

    // Controls, named as their object names.
    QLabel* Label1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* OK = nullptr;
    QPushButton* Cancel = nullptr;
    QPushButton* Close = nullptr;

  private:
    std::unique_ptr<quillet::HttpClient> Http1;
    // The file the body is written into while a document arrives; none before the body begins.
    std::unique_ptr<std::ofstream> stream_;
    // The private temporary file the stream writes; "" when there is none.
    std::string streamFile_;
};
