// The names that both ways of a workbook format use: its parts, its namespaces, its kinds.
#pragma once

// ---- Excel (.xlsx, Office Open XML) ----

// The namespace of the relationships and of a <sheet>'s r:id, as Excel writes it.
constexpr char xlsx_relationships_namespace[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// ---- OpenDocument (.ods) ----

// The first member of an OpenDocument file, stored, names its kind.
constexpr char ods_mimetype_part[] = "mimetype";
constexpr char ods_spreadsheet_type[] = "application/vnd.oasis.opendocument.spreadsheet";
// The start of every OpenDocument kind's name: text, drawings, spreadsheets and the rest.
constexpr char opendocument_type_prefix[] = "application/vnd.oasis.opendocument.";
// The part that holds the tables.
constexpr char ods_content_part[] = "content.xml";

constexpr char ods_office_namespace[] = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr char ods_table_namespace[] = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr char ods_text_namespace[] = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
