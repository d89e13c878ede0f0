#include "gui/app/user_dialogs.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDialog>
#include <QIcon>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <filesystem>

#include "app/dialog_folder.h"
#include "gui/app/app_state.h"

QStringList QtFilters(const QString& filter) {
    // "Name (*.a;*.b)|*.a;*.b|Other|*.c": QFileDialog takes its patterns from the parentheses at
    // the end of each name, separated by blanks, and would read "*.a;*.b" as one pattern that no
    // file matches. So each name shows the patterns of the part that follows it, which are the
    // ones the filter stands for, blank-separated, in place of any list the name carries.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        if (name.endsWith(QLatin1Char(')'))) {
            const qsizetype open = name.lastIndexOf(QLatin1Char('('));
            if (open >= 0)
                name = name.left(open).trimmed();
        }
        const QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        QStringList trimmed;
        for (const QString& pattern : patterns) {
            if (!pattern.trimmed().isEmpty())
                trimmed << pattern.trimmed();
        }
        filters << name + QStringLiteral(" (") + trimmed.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

namespace {

// The folder the dialogs of kind open in: the one last used for it, never the program's
// working folder, the home folder the first time.
QString StartFolder(FileKind kind) {
    const AppState& state = App().state;
    const std::filesystem::path folder =
        quillet::DialogStartFolder(state.dialogFolders[static_cast<std::size_t>(kind)],
                                   state.programFolder, QDir::homePath().toStdString());
    return QString::fromStdString(folder.string());
}

void RememberFolder(FileKind kind, const QString& chosenFile) {
    App().state.dialogFolders[static_cast<std::size_t>(kind)] =
        QFileInfo(chosenFile).absolutePath().toStdString();
}

// Tells the type and icon of a listed file by its name alone. Qt's own provider reads the start
// of every regular file it lists to tell its type, and a file whose reading never ends
// (/proc/kmsg for the administrator, a file on a stalled network share) would then hang the
// dialog, and the program with it, as soon as its folder is listed.
class NameOnlyIconProvider final : public QFileIconProvider {
  public:
    using QFileIconProvider::icon;

    QIcon icon(const QFileInfo& info) const override {
        if (!info.isFile())
            return QFileIconProvider::icon(info);
        return QIcon::fromTheme(MimeOf(info).iconName(), QFileIconProvider::icon(File));
    }

    QString type(const QFileInfo& info) const override {
        if (!info.isFile())
            return QFileIconProvider::type(info);
        const QMimeType mime = MimeOf(info);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

  private:
    QMimeType MimeOf(const QFileInfo& info) const {
        return mimes_.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    }

    QMimeDatabase mimes_;
};

class QtUserDialogs final : public UserDialogs {
  public:
    QString OpenFileName(QWidget* parent, FileKind kind, const QString& filter,
                         int& filterIndex) override {
        const QStringList filters = QtFilters(filter);
        NameOnlyIconProvider icons;
        QFileDialog dialog(parent, QString(), StartFolder(kind));
        dialog.setIconProvider(&icons);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setNameFilters(filters);
        if (filterIndex >= 1 && filterIndex <= filters.size()) {
            dialog.selectNameFilter(filters[filterIndex - 1]);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return {};
        }
        filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
        RememberFolder(kind, dialog.selectedFiles().constFirst());
        return dialog.selectedFiles().constFirst();
    }

    QString SaveFileName(QWidget* parent, FileKind kind, const QString& filter, int& filterIndex,
                         const QString& proposedName, const QString& defaultSuffix,
                         bool confirmOverwrite) override {
        const QStringList filters = QtFilters(filter);
        NameOnlyIconProvider icons;
        QFileDialog dialog(parent, QString(), StartFolder(kind));
        dialog.setIconProvider(&icons);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(filters);
        if (filterIndex >= 1 && filterIndex <= filters.size()) {
            dialog.selectNameFilter(filters[filterIndex - 1]);
        }
        dialog.selectFile(proposedName);
        dialog.setDefaultSuffix(defaultSuffix);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return {};
        }
        filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
        RememberFolder(kind, dialog.selectedFiles().constFirst());
        return dialog.selectedFiles().constFirst();
    }

    void Message(QWidget* parent, const QString& text, Icon icon) override {
        const QString title = QCoreApplication::applicationName();
        switch (icon) {
            case Icon::Information:
                QMessageBox::information(parent, title, text);
                break;
            case Icon::Warning:
                QMessageBox::warning(parent, title, text);
                break;
            case Icon::Error:
                QMessageBox::critical(parent, title, text);
                break;
        }
    }

    bool Question(QWidget* parent, const QString& text) override {
        return QMessageBox::question(parent, QCoreApplication::applicationName(), text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }

    SaveChoice AskToSave(QWidget* parent, const QString& text) override {
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), text,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
        // The same words on every desktop: some styles would name Discard after closing.
        box.button(QMessageBox::Save)->setText(QStringLiteral("&Save"));
        box.button(QMessageBox::Discard)->setText(QStringLiteral("&Discard"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
        box.setDefaultButton(QMessageBox::Save);
        box.setEscapeButton(QMessageBox::Cancel);
        switch (box.exec()) {
            case QMessageBox::Save:
                return SaveChoice::Save;
            case QMessageBox::Discard:
                return SaveChoice::Discard;
            default:
                return SaveChoice::Cancel;
        }
    }

    bool ChooseFont(QWidget* parent, QFont& font) override {
        bool ok = false;
        QFont chosen = QFontDialog::getFont(&ok, font, parent);
        if (ok)
            font = chosen;
        return ok;
    }

    bool SetupPrinter(QWidget* parent, QPrinter& printer) override {
        // The print dialog chooses the printer; on a desktop without a printing system it offers
        // "Print to File (PDF)" alone. Pages and copies are the print command's own choices.
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("Printer setup"));
        dialog.setOptions(QAbstractPrintDialog::PrintToFile |
                          QAbstractPrintDialog::PrintShowPageSize);
        // The set-up prints nothing, so its button does not say "Print".
        if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
            if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) {
                ok->setText(QStringLiteral("&OK"));
            }
        }
        return dialog.exec() == QDialog::Accepted;
    }

    bool ChoosePrinter(QWidget* parent, QPrinter& printer) override {
        QPrintDialog dialog(&printer, parent);
        return dialog.exec() == QDialog::Accepted;
    }

    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

UserDialogs* installed = nullptr;

}  // namespace

UserDialogs& UserDialogs::Get() {
    static QtUserDialogs qt;
    return installed ? *installed : qt;
}

void UserDialogs::Install(UserDialogs* dialogs) {
    installed = dialogs;
}

bool UserDialogs::OpenUrlOrSay(QWidget* parent, const QUrl& url, const QString& failure) {
    if (OpenUrl(url))
        return true;
    Message(parent, failure, Icon::Warning);
    return false;
}
