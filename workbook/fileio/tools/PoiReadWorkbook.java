// Reads workbooks with Apache POI and prints every stored cell, one a line: sheet, A1 reference,
// kind (number, text, bool, error), value and, for a formula, "=" and its text; a formula's kind and
// value are the result the file stores. Numbers are printed as Java's shortest form and turned into
// the cell dump's form by the script that runs this (make_roundtrip_peer_tables.py). For each file:
// a line "file<TAB>path" first, then the cells, or "refused<TAB>message" when POI cannot read it.
// Run with the POI jars on the class path: java -cp ... PoiReadWorkbook.java FILE...
import java.io.File;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.openxml4j.opc.OPCPackage;
import org.apache.poi.openxml4j.opc.PackageAccess;
import org.apache.poi.poifs.filesystem.POIFSFileSystem;
import org.apache.poi.ss.usermodel.Cell;
import org.apache.poi.ss.usermodel.CellType;
import org.apache.poi.ss.usermodel.FormulaError;
import org.apache.poi.ss.usermodel.Row;
import org.apache.poi.ss.usermodel.Sheet;
import org.apache.poi.ss.usermodel.Workbook;
import org.apache.poi.ss.util.CellReference;
import org.apache.poi.xssf.usermodel.XSSFWorkbook;

public class PoiReadWorkbook {
    static String escape(String s) {
        StringBuilder b = new StringBuilder();
        s.codePoints().forEach(c -> {
            if (c == '\t')
                b.append("\\t");
            else if (c == '\n')
                b.append("\\n");
            else if (c == '\r')
                b.append("\\r");
            else if (c == '\\')
                b.append("\\\\");
            else
                b.appendCodePoint(c);
        });
        return b.toString();
    }

    static String errorName(byte code) {
        try {
            return FormulaError.forInt(code).getString();
        } catch (IllegalArgumentException e) {
            return "#" + (code & 0xFF);
        }
    }

    static String value(Cell cell, CellType type) {
        switch (type) {
        case NUMERIC:
            return "number\t" + Double.toString(cell.getNumericCellValue());
        case STRING:
            return "text\t" + escape(cell.getRichStringCellValue().getString());
        case BOOLEAN:
            return "bool\t" + (cell.getBooleanCellValue() ? "TRUE" : "FALSE");
        case ERROR:
            return "error\t" + errorName(cell.getErrorCellValue());
        default:
            return "empty\t";
        }
    }

    static void dump(Workbook book, StringBuilder out) {
        for (int s = 0; s < book.getNumberOfSheets(); ++s) {
            Sheet sheet = book.getSheetAt(s);
            String name = escape(sheet.getSheetName());
            for (Row row : sheet) {
                for (Cell cell : row) {
                    CellType type = cell.getCellType();
                    if (type == CellType.BLANK)
                        continue;
                    String ref =
                        new CellReference(cell.getRowIndex(), cell.getColumnIndex()).formatAsString();
                    String formula = "";
                    if (type == CellType.FORMULA) {
                        try {
                            formula = "=" + escape(cell.getCellFormula());
                        } catch (RuntimeException e) {
                            formula = "=?";
                        }
                        type = cell.getCachedFormulaResultType();
                    }
                    out.append(name)
                        .append('\t')
                        .append(ref)
                        .append('\t')
                        .append(value(cell, type))
                        .append('\t')
                        .append(formula)
                        .append('\n');
                }
            }
        }
    }

    static Workbook open(File file) throws Exception {
        if (file.getName().toLowerCase().endsWith(".xls"))
            return new HSSFWorkbook(new POIFSFileSystem(file, true), true);
        return new XSSFWorkbook(OPCPackage.open(file, PackageAccess.READ));
    }

    public static void main(String[] args) {
        for (String path : args) {
            StringBuilder out = new StringBuilder();
            String result;
            try (Workbook book = open(new File(path))) {
                dump(book, out);
                result = out.toString();
            } catch (Throwable e) {
                String message = e.getClass().getSimpleName() + ": " + e.getMessage();
                result = "refused\t" + escape(message) + "\n";
            }
            System.out.print("file\t" + path + "\n" + result);
        }
        System.out.flush();
    }
}
