#include "ParamFile.h"

#include "framework/AnsiText.h"

#include <cstring>

namespace {

const int kLineSize = 260;

// Copies text into a field of fieldSize bytes, cut to fit.
void CopyField(char* field, std::size_t fieldSize, const char* text)
{
    const std::size_t length = strnlen(text, fieldSize - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

const char* SkipBlanksAndTabs(const char* text)
{
    while (*text == ' ' || *text == '\t') ++text;
    return text;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

class ParamFileReader {
public:
    ParamFileReader(UpdateJob& job, ParamFileTargets targets) : m_job(job), m_targets(targets) {}

    // Takes one line; false once reading must stop.
    bool Take(const char* line)
    {
        if (line[0] == '/' && line[1] == '/') return true;
        if (line[0] == '?') {
            if (IsLetter(line[1])) Directive(static_cast<char>(line[1] & ~0x20), line + 2);
            return true;
        }
        if (m_job.bHasDeleteList) {
            m_targets.deleteList->push_back(line);
            ++m_job.nDeleteCount;
            return true;
        }
        CopyField(m_job.szArgs[m_nArgs++], UPDATE_PATH_SIZE, line);
        return m_nArgs < UPDATE_MAX_ARGS;
    }

private:
    void Directive(char letter, const char* value)
    {
        switch (letter) {
        case 'A': NameProduct(*value == ' ' ? value + 1 : value); break;
        case 'B': m_job.bSkipCopy = true; break;
        case 'C': m_job.bDesignFilesOnly = true; break;
        case 'D': StartDeleteList(); break;
        case 'E': m_job.bSkipCopyOnError = false; break;
        case 'F': CopyField(m_job.szVersion, UPDATE_VERSION_SIZE, SkipBlanksAndTabs(value)); break;
        case 'M': m_job.strNote = SkipBlanksAndTabs(value); break;
        default: break;
        }
    }

    void NameProduct(const char* code)
    {
        CopyField(m_job.szProductCode, UPDATE_PRODUCT_CODE_SIZE, code);
        m_targets.candidates.insert(m_job.szProductCode);
        int& count = m_targets.productCount;
        count = count < 0 ? 1 : count + 1;
    }

    // A new list replaces the one the dialog held; nothing uses that any more.
    void StartDeleteList()
    {
        m_targets.deleteList = std::make_unique<DeleteList>();
        m_job.bHasDeleteList = true;
        m_job.pDeleteList = m_targets.deleteList.get();
        m_job.nDeleteCount = 0;
    }

    UpdateJob& m_job;
    ParamFileTargets m_targets;
    int m_nArgs = 0;
};

}  // namespace

void ReadParamLines(std::FILE* file, UpdateJob& job, ParamFileTargets targets)
{
    ParamFileReader reader(job, targets);
    char line[kLineSize];
    while (std::fgets(line, kLineSize, file)) {
        const std::size_t length = std::strlen(line);
        if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
        if (!reader.Take(line)) break;
    }
}

bool ParamFileOf(const char* program, CString& paramFile)
{
    const char* dot = LastAnsiChar(NameOf(program), '.');
    if (!dot) return false;
    paramFile.assign(program, static_cast<std::size_t>(dot + 1 - program));
    paramFile += "txt";
    return true;
}
