#include "Ribbon/RbnType.h"

#include "Command/CmdHandler.h"
#include "Log/log4z.h"

static const char kLabel[] = "Ribbon/RbnType";

RbnType::RbnType(const JobInfo& jobInfo, xImage* pxImage)
    : m_pxImage(pxImage), m_jobInfo(jobInfo), m_pCmdHandler(nullptr), m_printType(0) {}

RbnType::~RbnType() {
    if (m_pxImage != nullptr) {
        delete m_pxImage;
        m_pxImage = nullptr;
        LOGD(kLabel, "Delete xImage instance in ribbon type.");
    }
}

void RbnType::CreatePage() {}
bool RbnType::CombiMask(xImage*) { return true; }
bool RbnType::SendSplitFirstPart() { return true; }
bool RbnType::SendSplitSecondPart() { return true; }
void RbnType::CreateNormalPage() { LOGD(kLabel, "Method CreateNormalPage"); }
void RbnType::CreateMonoPage() {}
bool RbnType::PrintK() { return true; }
bool RbnType::PrintK(const tagXRECT&) { return true; }
bool RbnType::PrintYMC() { return true; }
bool RbnType::PrintYMC(const tagXRECT&) { return true; }
void RbnType::SetJobInfo(const JobInfo& jobInfo) { m_jobInfo = jobInfo; }
void RbnType::SetCmdHandler(CmdHandler* handler) { m_pCmdHandler = handler; }
bool RbnType::SideVaild() const { return false; }
bool RbnType::ExtractK(const char*) { return false; }
bool RbnType::ExtractYMC() { return false; }
bool RbnType::YMCToOutputSize() { return false; }
bool RbnType::KToOutputSize() { return false; }
void RbnType::ColorTransform() {}
bool RbnType::GetFormatMask(const std::string&, xImage&) { return false; }
bool RbnType::IsWhite(const xImage*) { return true; }
bool RbnType::CompressPrintData(unsigned char*, unsigned long, unsigned char**, unsigned long*) {
    return false;
}
bool RbnType::SendBand(const BandSpec&, const tagXRECT&) { return false; }
RbnType::Payload RbnType::MakePayload(const xImage&, int, int, bool) { return Payload(); }
bool RbnType::SendColorData(const char*, const tagXRECT&, const Payload&, unsigned short,
                            unsigned short) {
    return false;
}
int RbnType::StartRow(const xImage&, const tagXRECT&) const { return 0; }
bool RbnType::IsRetransfer() const { return false; }
tagXRECT RbnType::ValidBand(const xImage&, bool, bool) const { return tagXRECT{0, 0, 0, 0}; }
bool RbnType::BuildSpecialPanel(xImage&, const SpecialPanelSpec&) { return true; }
bool RbnType::MakeMaskedPanel(xImage&, unsigned, unsigned, unsigned char, xImage&) { return false; }
std::string RbnType::SideMaskPath(const char* const*) const { return std::string(); }
void RbnType::Sharpen() {}
void RbnType::BuildYMCKPage(bool) {}
