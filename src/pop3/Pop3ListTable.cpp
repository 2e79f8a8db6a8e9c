// The table form of ListMail: one row per message in the first table of a table
// set, its cells the header fields whose names equal the table's column names
// (m_HeaderItems, compared without case as RFC 5322 field names are), and the tables buildDataSet
// and buildDefaultDataSet make.
#include <array>
#include <cstring>
#include <string>

#include "codec/HeaderFields.h"
#include "codec/Unicode.h"
#include "foundation/HostString.h"
#include "pop3/Pop3Core.h"
#include "pop3/Pop3Status.h"

namespace Korvel {

namespace {

/// The name of the table the listing builds.
constexpr const char* kMailListTable = "mailList";

/// The columns of the default table, in order (name = caption).
constexpr std::array<const char*, 7> kDefaultColumns = {"Subject", "From",       "To",      "Date",
                                                        "Cc",      "Message-ID", "Received"};

/// Longest header name of m_HeaderItems, in bytes (cut on a character boundary).
constexpr std::size_t kHeaderNameLimit = 1023;

}  // namespace

void Pop3Core::buildDefaultDataSet(DataSet& pDs) {
    auto table = std::make_shared<DataTable>(kMailListTable);
    for (const char* column : kDefaultColumns) {
        table->AddColumn(column, column);
    }
    pDs.AddTable(table);
    pDs.AcceptChanges();
    m_HeaderItems.assign(kDefaultColumns.begin(), kDefaultColumns.end());
}

std::shared_ptr<DataSet> Pop3Core::buildDataSet(std::shared_ptr<DataSet> pDs,
                                                const std::vector<std::string>& headerList) {
    if (pDs == nullptr) {
        pDs = std::make_shared<DataSet>();
    }
    auto table = std::make_shared<DataTable>(kMailListTable);
    m_HeaderItems.clear();
    for (const std::string& name : headerList) {
        CString engineName;
        HostString::ToCString(name, engineName);
        if (static_cast<std::size_t>(engineName.GetLength()) > kHeaderNameLimit) {
            const std::string_view whole(engineName,
                                         static_cast<std::size_t>(engineName.GetLength()));
            engineName =
                CString(whole.data(),
                        static_cast<int>(Unicode::BoundaryAtOrBefore(whole, kHeaderNameLimit)));
        }
        table->AddColumn(name, name);
        m_HeaderItems.push_back(engineName);
    }
    pDs->AddTable(table);
    pDs->AcceptChanges();
    return pDs;
}

int16_t Pop3Core::add2DT(int32_t number, DataTable& table) {
    if (const int16_t status = OpenTopResponse(number); status != 0) {
        return status;
    }

    ResetHeaderReader();
    DataRow row = table.NewRow();
    int32_t more = 1;
    do {
        const char* field = ReceiveMultiLineMsg(more);
        if (field == nullptr) {
            return Pop3Status::kListFailed;
        }
        if (field[0] == '\0' || std::strcmp(field, ".") == 0) {
            break;
        }
        const char* colon = std::strchr(field, ':');
        if (colon == nullptr) {
            continue;
        }
        const std::string_view name(field, static_cast<std::size_t>(colon - field));
        for (std::size_t i = 0; i < m_HeaderItems.size(); ++i) {
            const CString& item = m_HeaderItems[i];
            if (HeaderFields::EqualsNoCase(
                    name, std::string_view(item, static_cast<std::size_t>(item.GetLength())))) {
                // A column the table lacks is ignored; a repeated field keeps its
                // last value.
                row.Set(HostString::FromMBString(item), HostString::FromMBString(colon + 1));
                break;
            }
        }
    } while (more != 0);
    table.AddRow(std::move(row));
    FinishResponse();
    return 0;
}

int16_t Pop3Core::ListMail(std::shared_ptr<DataSet>& pDs) {
    std::vector<int32_t> numbers;
    bool refused = false;
    if (const int16_t status = ReadListing(numbers, refused); status != 0 || refused) {
        return status;
    }

    if (pDs == nullptr) {
        pDs = std::make_shared<DataSet>(kMailListTable);
    }
    if (pDs->Tables().empty()) {
        buildDefaultDataSet(*pDs);
    }
    DataTable& table = *pDs->Tables().front();
    std::size_t rows = 0;
    const int32_t shownBefore = m_nMessagesShown;
    for (const int32_t number : numbers) {
        if (add2DT(number, table) != 0) {
            m_sMessageCount = static_cast<int16_t>(std::min<std::size_t>(rows, kPop3CountLimit));
            if (m_nMessagesShown == shownBefore) {
                ErrorMessage(Pop3Status::kListFailed);
            }
            return Pop3Status::kListFailed;
        }
        ++rows;
    }
    m_sMessageCount = static_cast<int16_t>(std::min<std::size_t>(rows, kPop3CountLimit));
    return 0;
}

}  // namespace Korvel
