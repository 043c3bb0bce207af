// For bench/run.sh gui-list: opens the dialog (offscreen) with one folder and tells how long it
// took until the list held all its rows and until every row was described, and the longest the
// interface thread went without answering meanwhile. With a second folder, that one is chosen a
// second after the first, while the first may still be being read, and the times are its own.
//   gui-list-timing FOLDER [THEN-FOLDER]
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>

#include "gui/CVardelDlg.h"
#include "gui/PathPickers.h"
#include "gui/UserPrompts.h"

namespace {

class NoPickers : public vardel::PathPickers {
public:
    std::string ChooseFile(QWidget*) override { return {}; }
    std::string ChooseFolder(QWidget*) override { return {}; }
};

class NoPrompts : public vardel::UserPrompts {
public:
    void ShowNotice(QWidget*, const vardel::Notice&) override {}
    bool ConfirmStop(QWidget*) override { return false; }
    void WithdrawStop() override {}
    void OpenMp4(QWidget*, const QString&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: gui-list-timing FOLDER [THEN-FOLDER]\n");
        return 2;
    }
    QApplication app(argc, argv);
    NoPickers pickers;
    NoPrompts prompts;
    vardel::CVardelDlg dialog(pickers, prompts);
    dialog.show();
    auto* list = dialog.findChild<QTableView*>(QStringLiteral("recordingList"));

    QElapsedTimer clock;
    qint64 rowsAt = -1;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    int rowsBefore = 0;  // the first folder's, when a second one is chosen: its own differ in number
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        if (argc == 3 && now >= 1000 && argv[2] != nullptr) {
            clock.restart();
            lastTick = 0;
            longestGap = 0;
            rowsAt = -1;
            rowsBefore = list->model()->rowCount();
            dialog.TakeGivenPaths({argv[2]});
            argv[2] = nullptr;
            return;
        }
        const int rows = list->model()->rowCount();
        if (rowsAt < 0 && rows > 0 && rows != rowsBefore && (argc == 2 || argv[2] == nullptr)) rowsAt = now;
        if (!dialog.Listing() && (argc == 2 || argv[2] == nullptr)) {
            std::printf(
                "%d rows listed in %lld ms, all described in %lld ms; the interface thread answered at least every "
                "%lld ms\n",
                list->model()->rowCount(), static_cast<long long>(rowsAt), static_cast<long long>(now),
                static_cast<long long>(longestGap));
            app.quit();
        }
    });
    clock.start();
    dialog.TakeGivenPaths({argv[1]});
    tick.start();
    return app.exec();
}
