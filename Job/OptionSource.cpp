/*
 * Looks up option codes, either from a PPD's marked choice (falling back to the option's default
 * choice) or from a keyword table. Both lookups return -1 when nothing is found.
 */
#include "Job/OptionSource.h"

#include <cstdlib>

int PpdOptionSource::Code(const char* keyword) const {
    if (!m_ppd || !keyword) return -1;
    ppd_choice_t* choice = ppdFindMarkedChoice(m_ppd, keyword);
    if (!choice) {
        ppd_option_t* option = ppdFindOption(m_ppd, keyword);
        if (option) choice = ppdFindChoice(option, option->defchoice);
    }
    if (!choice) return -1;
    return choice->code ? atoi(choice->code) : 0;
}

int MapOptionSource::Code(const char* keyword) const {
    if (!keyword) return -1;
    auto it = m_codes.find(keyword);
    return it == m_codes.end() ? -1 : it->second;
}
