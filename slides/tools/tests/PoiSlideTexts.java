// Prints each presentation's slide texts as Apache POI reads them, in the form of pptdump --texts: per slide
// its title placeholders' texts ("title"), the other placeholders' (body, subtitle, half and quarter bodies:
// "body") and its notes, white space made one space. Compiled and run by peer_pptdump_tables.py.
import java.io.File;
import java.util.List;

import org.apache.poi.sl.usermodel.GroupShape;
import org.apache.poi.sl.usermodel.Notes;
import org.apache.poi.sl.usermodel.Shape;
import org.apache.poi.sl.usermodel.Slide;
import org.apache.poi.sl.usermodel.SlideShow;
import org.apache.poi.sl.usermodel.SlideShowFactory;
import org.apache.poi.sl.usermodel.TextShape;

public class PoiSlideTexts {
    static String normalise(String text) {
        StringBuilder out = new StringBuilder();
        boolean space = false;
        for (int i = 0; i < text.length(); ) {
            int c = text.codePointAt(i);
            i += Character.charCount(c);
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 11 || c == 0xA0 || c == 0x2028 || c == 0x2029) {
                space = out.length() > 0;
                continue;
            }
            if (c < 0x20 || c == 0xFFFC) continue;
            if (space) out.append(' ');
            space = false;
            out.appendCodePoint(c);
        }
        return out.toString();
    }

    static void shapes(List<? extends Shape<?, ?>> list, StringBuilder out) {
        for (Shape<?, ?> shape : list) {
            if (shape instanceof GroupShape) {
                shapes(((GroupShape<?, ?>) shape).getShapes(), out);
                continue;
            }
            if (!(shape instanceof TextShape)) continue;
            TextShape<?, ?> ts = (TextShape<?, ?>) shape;
            TextShape.TextPlaceholder kind = ts.getTextPlaceholder();
            String tag;
            if (kind == TextShape.TextPlaceholder.TITLE || kind == TextShape.TextPlaceholder.CENTER_TITLE) tag = "title";
            else if (kind == TextShape.TextPlaceholder.BODY || kind == TextShape.TextPlaceholder.CENTER_BODY
                     || kind == TextShape.TextPlaceholder.HALF_BODY || kind == TextShape.TextPlaceholder.QUARTER_BODY) tag = "body";
            else continue;
            String text = normalise(ts.getText() == null ? "" : ts.getText());
            if (!text.isEmpty()) out.append(tag).append(' ').append(text).append('\n');
        }
    }

    static String notes(Notes<?, ?> notes) {
        if (notes == null) return "";
        StringBuilder all = new StringBuilder();
        for (Shape<?, ?> shape : notes.getShapes()) {
            if (!(shape instanceof TextShape)) continue;
            TextShape<?, ?> ts = (TextShape<?, ?>) shape;
            TextShape.TextPlaceholder kind = ts.getTextPlaceholder();
            if (kind != TextShape.TextPlaceholder.NOTES && kind != TextShape.TextPlaceholder.BODY) continue;
            if (ts.getText() != null) all.append(ts.getText()).append('\n');
        }
        return normalise(all.toString());
    }

    public static void main(String[] args) {
        for (int a = 0; a + 1 < args.length; a += 2) {
            String name = args[a];
            StringBuilder out = new StringBuilder("== " + name + "\n");
            try (SlideShow<?, ?> show = SlideShowFactory.create(new File(args[a + 1]), null, true)) {
                List<? extends Slide<?, ?>> slides = show.getSlides();
                out.append("slides ").append(slides.size()).append('\n');
                for (int i = 0; i < slides.size(); ++i) {
                    Slide<?, ?> slide = slides.get(i);
                    out.append("slide ").append(i).append('\n');
                    shapes(slide.getShapes(), out);
                    String n = notes(slide.getNotes());
                    if (!n.isEmpty()) out.append("notes ").append(n).append('\n');
                }
            } catch (Throwable e) {
                out = new StringBuilder("== " + name + "\nerror " + e.getClass().getSimpleName() + "\n");
                if (System.getenv("POI_TRACE") != null) e.printStackTrace();
            }
            System.out.print(out);
            System.out.flush();
        }
    }
}
