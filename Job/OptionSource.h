// Where a job's settings come from: each option keyword gives one numeric
// code, as a PPD choice does. The filter reads the marked PPD choices; the
// printer application maps IPP attributes and printer settings onto the same
// keywords, so both fill `JobInfo` through one path.
#ifndef VORTAN_JOB_OPTIONSOURCE_H
#define VORTAN_JOB_OPTIONSOURCE_H

#include <cups/ppd.h>

#include <map>
#include <string>

class OptionSource {
public:
    virtual ~OptionSource() = default;
    // The code of the option's chosen value; -1 when the option is absent.
    virtual int Code(const char* keyword) const = 0;
    // The printer's model number (the PPD's ModelNumber).
    virtual int ModelNumber() const = 0;
    // Shown in the settings' first log line.
    virtual const void* Handle() const { return nullptr; }
};

// The marked choice of an opened PPD, else its default choice; the choice's
// code string read as a decimal number.
class PpdOptionSource : public OptionSource {
public:
    explicit PpdOptionSource(ppd_file_t* ppd) : m_ppd(ppd) {}
    int Code(const char* keyword) const override;
    int ModelNumber() const override { return m_ppd ? m_ppd->model_number : 0; }
    const void* Handle() const override { return m_ppd; }

private:
    ppd_file_t* m_ppd;
};

// A plain table of codes.
class MapOptionSource : public OptionSource {
public:
    explicit MapOptionSource(int model = 0) : m_model(model) {}
    void Set(const std::string& keyword, int code) { m_codes[keyword] = code; }
    void Erase(const std::string& keyword) { m_codes.erase(keyword); }
    int Code(const char* keyword) const override;
    int ModelNumber() const override { return m_model; }
    const std::map<std::string, int>& Codes() const { return m_codes; }

private:
    int m_model;
    std::map<std::string, int> m_codes;
};

#endif
