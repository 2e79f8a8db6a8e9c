// The table set of Pop3::ListMail (korvel/DataSet.h).
#include <korvel/DataSet.h>

#include <stdexcept>
#include <utility>

namespace Korvel {

std::optional<std::string> DataRow::Get(std::string_view column) const {
    const int index = m_table != nullptr ? m_table->ColumnIndex(column) : -1;
    if (index < 0 || static_cast<std::size_t>(index) >= m_cells.size()) {
        return std::nullopt;
    }
    return m_cells[static_cast<std::size_t>(index)];
}

bool DataRow::Set(std::string_view column, std::string value) {
    const int index = m_table != nullptr ? m_table->ColumnIndex(column) : -1;
    if (index < 0) {
        return false;
    }
    // Columns added after the row was made get their cells when first set.
    if (static_cast<std::size_t>(index) >= m_cells.size()) {
        m_cells.resize(static_cast<std::size_t>(index) + 1);
    }
    m_cells[static_cast<std::size_t>(index)] = std::move(value);
    if (m_state == DataRowState::Unchanged) {
        m_state = DataRowState::Modified;
    }
    return true;
}

void DataTable::AddColumn(std::string name, std::string caption) {
    if (ColumnIndex(name) >= 0) {
        throw std::invalid_argument("a column named \"" + name + "\" is in the table already");
    }
    m_columns.push_back(DataColumn{std::move(name), std::move(caption)});
}

int DataTable::ColumnIndex(std::string_view name) const {
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void DataTable::AddRow(DataRow row) {
    row.m_table = this;
    row.m_state = DataRowState::Added;
    m_rows.push_back(std::move(row));
}

void DataTable::AcceptChanges() {
    for (DataRow& row : m_rows) {
        row.m_state = DataRowState::Unchanged;
    }
}

void DataSet::AddTable(std::shared_ptr<DataTable> table) {
    if (table == nullptr) {
        throw std::invalid_argument("no table to add");
    }
    if (Table(table->TableName()) != nullptr) {
        throw std::invalid_argument("a table named \"" + table->TableName() +
                                    "\" is in the set already");
    }
    m_tables.push_back(std::move(table));
}

std::shared_ptr<DataTable> DataSet::Table(std::string_view name) const {
    for (const std::shared_ptr<DataTable>& table : m_tables) {
        if (table->TableName() == name) {
            return table;
        }
    }
    return nullptr;
}

void DataSet::AcceptChanges() {
    for (const std::shared_ptr<DataTable>& table : m_tables) {
        table->AcceptChanges();
    }
}

}  // namespace Korvel
