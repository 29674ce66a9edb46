#include "app/t_network_port_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace qlx8::app {

namespace {

// One entry of the kind box: the text shown, the scheme written before "://" and the kind it
// stands for.
struct KindChoice {
    const char* text;
    const char* scheme;
    serial::NetworkKind kind;
};

// The box lists these in this order, and its current index is used directly as an index here, so
// the two must stay in step.
constexpr std::array<KindChoice, 3> kKinds{{
    {"Raw TCP (device server; its line settings apply)", "tcp", serial::NetworkKind::RawTcp},
    {"RFC 2217 (device server; line settings set from here)", "rfc2217", serial::NetworkKind::Rfc2217},
    {"Modbus TCP (gateway; the address is its unit id)", "modbus-tcp", serial::NetworkKind::ModbusTcp},
}};

} // namespace

TNetworkPortDlg::TNetworkPortDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("NetworkPortDlg");
    setWindowTitle("Add network port");
    auto* layout = new QVBoxLayout(this);
    auto* fields = new QFormLayout;
    KindBox = new QComboBox(this);
    KindBox->setObjectName("KindBox");
    for (const KindChoice& choice : kKinds)
        KindBox->addItem(choice.text);
    HostEdit = new QLineEdit(this);
    HostEdit->setObjectName("HostEdit");
    HostEdit->setPlaceholderText("10.0.0.5, a name, or ::1");
    PortEdit = new QLineEdit(this);
    PortEdit->setObjectName("PortEdit");
    PortEdit->setPlaceholderText("1 to 65535");
    fields->addRow("Kind:", KindBox);
    fields->addRow("Host:", HostEdit);
    fields->addRow("TCP port:", PortEdit);
    layout->addLayout(fields);
    ProblemLabel = new QLabel(this);
    ProblemLabel->setObjectName("ProblemLabel");
    ProblemLabel->setWordWrap(true);
    layout->addWidget(ProblemLabel);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("OkBt");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelBt");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TNetworkPortDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(KindBox, &QComboBox::currentIndexChanged, this, &TNetworkPortDlg::kindChanged);
}

void TNetworkPortDlg::kindChanged() {
    // A gateway listens on the Modbus TCP port unless told otherwise.
    const bool gateway =
        kKinds[static_cast<std::size_t>(KindBox->currentIndex())].kind == serial::NetworkKind::ModbusTcp;
    // Only an empty port box is filled, so a port typed earlier is kept, and switching away from
    // Modbus TCP does not clear the filled value.
    if (gateway && PortEdit->text().trimmed().isEmpty())
        PortEdit->setText(QString::number(serial::kModbusTcpDefaultPort));
}

void TNetworkPortDlg::accept() {
    const KindChoice& kind = kKinds[static_cast<std::size_t>(KindBox->currentIndex())];
    std::string host = HostEdit->text().trimmed().toStdString();
    if (host.find(':') != std::string::npos && !host.starts_with('['))
        host = "[" + host + "]";
    const std::string port = PortEdit->text().trimmed().toStdString();
    const std::string text = std::string(kind.scheme) + "://" + host + (port.empty() ? "" : ":" + port);
    auto parsed = serial::parseNetworkAddress(text);
    // Returning without QDialog::accept keeps the dialog open and leaves address_ unchanged.
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        ProblemLabel->setText(QString::fromStdString(*problem));
        return;
    }
    address_ = std::get<serial::NetworkAddress>(parsed);
    QDialog::accept();
}

} // namespace qlx8::app
