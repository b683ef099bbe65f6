#pragma once

#include <QTimer>
#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QCloseEvent;

// The console window: the order display, the PLU table with "Send PLU", the
// message box and "Auto Download PLU". It owns the radio link: opened when
// the window is built, polled once a second, closed once when the window
// closes or is destroyed, whichever comes first.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The handlers. Each runs through the one dispatch point.
    void FormCreate();
    void FormClose();
    void Timer1Timer();
    void Button1Click();
    void Button2Click();
    void Button3Click();

    // Stops the poll and closes the link, once; later calls do nothing.
    void closeLink();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    template <class Handler> void run(Handler handler);
    void buildControls();
    void selectInMemo2(const std::string& tableText, std::size_t start, std::size_t length);

    QLineEdit* Edit10 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLineEdit* Edit9 = nullptr;
    QPushButton* Button3 = nullptr;
    QTimer Timer1{this};

    bool linkOpen = false;
};
