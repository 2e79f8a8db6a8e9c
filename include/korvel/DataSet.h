// DataSet, DataTable, DataColumn, DataRow: a small table set of named tables with
// named, captioned string columns and rows, as Pop3::ListMail fills it.
//
//     auto ds = std::make_shared<Korvel::DataSet>();
//     pop3.ListMail(ds);                      // adds the "mailList" table
//     const Korvel::DataTable& t = *ds->Tables().front();
//     for (const Korvel::DataRow& row : t.Rows()) {
//         std::optional<std::string> subject = row.Get("Subject");
//     }
//
// Names are compared exactly (case-sensitive). Adding a table or column whose name
// is taken throws std::invalid_argument. A row reads and writes a cell by column
// name; an unknown name reads std::nullopt and writes nothing. Cells hold UTF-8
// text or nothing (std::nullopt, a cell never set). Row states follow the usual
// table-set rule: a row added since the last AcceptChanges() is "added", after it
// "unchanged"; a cell set on an unchanged row makes it "modified".
//
// One thread at a time; the classes share nothing between sets.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <korvel/Export.h>

namespace Korvel {

class DataTable;

/// A string column: its name (the key rows use) and its caption.
struct DataColumn {
    std::string name;
    std::string caption;
};

/// Whether a row changed since the last AcceptChanges().
enum class DataRowState {
    Detached,   ///< made by NewRow(), not yet added
    Added,      ///< added since the last AcceptChanges()
    Unchanged,  ///< as accepted
    Modified,   ///< a cell set since the last AcceptChanges()
};

/// One row of a table: one optional string per column.
class KORVEL_API DataRow {
  public:
    /// The cell of column `column`, or std::nullopt for an unknown column or a
    /// cell never set.
    std::optional<std::string> Get(std::string_view column) const;
    /// Sets the cell of column `column`; false (nothing written) for an unknown
    /// column.
    bool Set(std::string_view column, std::string value);
    DataRowState RowState() const { return m_state; }

  private:
    friend class DataTable;
    explicit DataRow(const DataTable* table) : m_table(table) {}

    const DataTable* m_table;
    std::vector<std::optional<std::string>> m_cells;
    DataRowState m_state = DataRowState::Detached;
};

/// A named table of string columns and rows.
class KORVEL_API DataTable {
  public:
    explicit DataTable(std::string name = {}) : m_name(std::move(name)) {}
    DataTable(const DataTable&) = delete;
    DataTable& operator=(const DataTable&) = delete;

    const std::string& TableName() const { return m_name; }

    /// Adds a string column. Throws std::invalid_argument when the name is taken.
    void AddColumn(std::string name, std::string caption);
    const std::vector<DataColumn>& Columns() const { return m_columns; }
    /// Index of the column `name`, or -1.
    int ColumnIndex(std::string_view name) const;

    /// A new, detached row with this table's columns, every cell unset.
    DataRow NewRow() const { return DataRow(this); }
    /// Appends `row` (made by this table's NewRow) as an added row.
    void AddRow(DataRow row);
    const std::vector<DataRow>& Rows() const { return m_rows; }
    std::vector<DataRow>& Rows() { return m_rows; }

    /// Marks every row unchanged.
    void AcceptChanges();

  private:
    std::string m_name;
    std::vector<DataColumn> m_columns;
    std::vector<DataRow> m_rows;
};

/// A named set of tables, in the order they were added.
class KORVEL_API DataSet {
  public:
    explicit DataSet(std::string name = {}) : m_name(std::move(name)) {}
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    const std::string& DataSetName() const { return m_name; }

    /// Adds `table`. Throws std::invalid_argument when a table of its name is in
    /// the set already (or `table` is null).
    void AddTable(std::shared_ptr<DataTable> table);
    const std::vector<std::shared_ptr<DataTable>>& Tables() const { return m_tables; }
    /// The table named `name`, or null.
    std::shared_ptr<DataTable> Table(std::string_view name) const;

    /// AcceptChanges() of every table.
    void AcceptChanges();

  private:
    std::string m_name;
    std::vector<std::shared_ptr<DataTable>> m_tables;
};

}  // namespace Korvel
