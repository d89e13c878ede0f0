#pragma once

// The start-up picture, the splash window that shows it during the first seconds, and the About
// box. The picture is drawn by the program itself, so it scales to any size without a file.

#include <QDialog>
#include <QPixmap>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

// The program's picture at the given size: a quill over a page and the program's name.
QPixmap QuilletPicture(const QSize& size, bool withTitle);

// The splash window: borderless, 399 x 184, centred on the screen, the picture stretched over
// its whole area. Its own timer, started at creation, hides it once after closeAfterMs.
class TBienvenida : public QWidget {
    Q_OBJECT
  public:
    explicit TBienvenida(int closeAfterMs = 5000, QWidget* parent = nullptr);

    // Shown by the start's one-shot timer about a second after start.
    void MostrarBienvenida();
    QTimer* Timer1 = nullptr;

  public slots:
    void Cerrar();  // stops the timer and hides the splash

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The About box: not modal, fixed size, centred.
class TAbout : public QDialog {
    Q_OBJECT
  public:
    // The address the mail link writes to.
    static constexpr const char* kFeedbackAddress = "feedback@quillet.example.org";

    explicit TAbout(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;  // the title
    QLabel* HurlMail1 = nullptr;
    QPushButton* cerrar = nullptr;

  public slots:
    void cerrarClick();
};
