#pragma once

#include "app/controller_survey.h"
#include "device/station_survey.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace qlx8::app {

// "Find controllers": asks every address of a list who answers there and lists what answered:
// controllers with their firmware, channel count and present values, addresses where two or more
// answer at once, and devices that refuse the controller's registers. A listed controller is
// chosen with a double click or Switch. Esc cancels a search under way, and otherwise closes.
class TFindControllers : public QDialog {
    Q_OBJECT
public:
    // Starts a search over the window's link or a port of its own, whichever the window has.
    using StartSurvey = std::function<std::unique_ptr<ControllerSurvey>(
        std::vector<int> addresses, SurveyProgressed progressed, SurveyEnded ended)>;

    TFindControllers(QWidget* parent, StartSurvey start);
    ~TFindControllers() override;

    void StartBtClick();
    void CancelBtClick();
    // Chooses the controller of the selected row.
    void SwitchBtClick();
    // Whether a search is under way, and whether it holds a port of its own.
    bool searching() const { return survey_ != nullptr; }
    bool holdsPort() const { return survey_ != nullptr && survey_->ownsPort(); }
    const std::vector<device::FoundStation>& found() const { return found_; }

    void reject() override;

signals:
    // Every search that ends hands out what it found (also a cancelled one, what it found so far).
    void stationsFound(const std::vector<qlx8::device::FoundStation>& stations);
    // The user chose the controller at `address`.
    void stationChosen(int address);

private:
    void showProgress(const SurveyProgress& progress);
    void showFound(const std::vector<device::FoundStation>& found);
    void ended(SurveyStop stop, const SurveyProgress& progress, const std::string& text);
    void showSearching(bool underWay);
    void chooseRow(int row);

    StartSurvey start_;
    std::unique_ptr<ControllerSurvey> survey_;
    std::uint64_t search_ = 0; // counts searches, so a late word from an earlier one is ignored
    std::vector<device::FoundStation> found_;
    QLineEdit* AddressEdit;
    QPushButton* StartBt;
    QPushButton* CancelBt;
    QPushButton* SwitchBt;
    QProgressBar* Progress;
    QTableWidget* FoundList;
    QLabel* MessageLabel;
};

} // namespace qlx8::app
