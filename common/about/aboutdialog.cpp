/*
 * Builds the about box in code: a framed picture at the left, and at the right the fixed texts,
 * the machine's system and memory, and the OK button. The free functions compose the texts,
 * textLine() turns each into a label, and the constructor lays them out. Its last step,
 * showMachineFacts(), fills the two labels that were created empty.
 */
#include "common/about/aboutdialog.h"
#include "common/pictures/pictures.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

// Resources of a static library are registered by hand.
static void initAboutResources() { Q_INIT_RESOURCE(about); }

namespace bv::common {

namespace {

// The picture, stretched to fill its frame.
class LogoView : public QWidget {
public:
    // The image is decoded once here, so a repaint only has to scale it.
    explicit LogoView(QWidget *parent) : QWidget(parent), m_logo(ui::pictureImage(QStringLiteral(":/about/logo"))) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Width and height are scaled independently, so the picture takes the proportions of the
        // frame.
        p.drawImage(QRectF(rect()), m_logo);
    }

private:
    QImage m_logo;
};

// Plain text is forced because QLabel otherwise guesses the format and would render a text that
// looks like markup. The font is sized in pixels, like the dialog's fixed size. The parent owns
// the label.
QLabel *textLine(const QString &text, const QString &family, int pixelSize, bool bold, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

} // namespace

QString aboutMemoryLine(const common::platform::MemoryStatus &status)
{
    // Integer division by 1024 * 1024 drops the remainder: 2146435072 bytes give 2047. The last %
    // has no digit after it, so arg() leaves it as a literal sign.
    return QStringLiteral("系统内存：%1MB  使用率：%2%")
        .arg(status.totalPhys / 1048576u)
        .arg(status.memoryLoad);
}

QString aboutSystemLine(const QString &systemText)
{
    return QStringLiteral("操作系统：") + systemText;
}

QString productName() { return QStringLiteral("BellVoice"); }

QString makerLine() { return QStringLiteral("网吧语音呼叫与点单系统 · BellVoice 项目组"); }

// BV_VERSION must expand to a string literal, since QStringLiteral builds its data at compile
// time.
QString versionLine() { return QStringLiteral("版本：") + QStringLiteral(BV_VERSION); }

AboutDialog::AboutDialog(Program program, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
{
    // Must come before the LogoView is created, whose constructor reads :/about/logo from these
    // resources.
    initAboutResources();
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("关于本程序"));
    setModal(true);
    setFixedSize(442, 227);

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(5, 5, 10, 10);
    root->setSpacing(10);

    // Left strip: the picture in a sunken frame.
    auto *panPicture = new QFrame(this);
    panPicture->setObjectName(QStringLiteral("panPicture"));
    panPicture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panPicture->setLineWidth(2);
    // After the left margin of 5 the panel ends at x = 155, which leaves the right column 442 - 5
    // - 150 - 10 - 10 = 267 pixels.
    panPicture->setFixedWidth(155 - 5);
    auto *picLayout = new QVBoxLayout(panPicture);
    picLayout->setContentsMargins(2, 2, 2, 2);
    picLayout->addWidget(new LogoView(panPicture));
    root->addWidget(panPicture);

    auto *right = new QVBoxLayout;
    right->setSpacing(4);
    auto *labTitle = textLine(productName(), QStringLiteral("楷体_GB2312"), 23, true, this);
    labTitle->setObjectName(QStringLiteral("labTitle"));
    auto *labSubTitle = textLine(makerLine(), QStringLiteral("宋体"), 13, false, this);
    labSubTitle->setObjectName(QStringLiteral("labSubTitle"));
    auto *labVersion = textLine(versionLine(), QStringLiteral("宋体"), 12, false, this);
    labVersion->setObjectName(QStringLiteral("labVersion"));
    right->addWidget(labTitle);
    right->addWidget(labSubTitle);
    right->addWidget(labVersion);
    if (program == Program::Client) {
        auto *labProgram = textLine(QStringLiteral("BellVoice 客户端"), QStringLiteral("宋体"), 12, false, this);
        labProgram->setObjectName(QStringLiteral("labProgram"));
        right->addWidget(labProgram);
    }
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    right->addWidget(rule);
    m_labSystem = textLine(QString(), QStringLiteral("宋体"), 12, false, this);
    m_labSystem->setObjectName(QStringLiteral("labSystem"));
    // Long system names (distribution and kernel) take a second line.
    m_labSystem->setWordWrap(true);
    m_labMemory = textLine(QString(), QStringLiteral("宋体"), 12, false, this);
    m_labMemory->setObjectName(QStringLiteral("labMemory"));
    right->addWidget(m_labSystem);
    right->addWidget(m_labMemory);
    // Takes up the spare height, so the button row stays at the bottom with or without the
    // client's extra line.
    right->addStretch(1);

    auto *btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    right->addLayout(buttons);
    root->addLayout(right, 1);

    // Writes through both label pointers, so it has to follow their creation.
    showMachineFacts();
}

void AboutDialog::showMachineFacts()
{
    m_labSystem->setText(aboutSystemLine(common::platform::systemText()));
    m_labMemory->setText(aboutMemoryLine(common::platform::memoryStatus()));
}

} // namespace bv
