// The peer of the kit's and the viewer's in-process calls: MuPDF's own calls for what `mutool draw` does
// with a page, made in this process (a context made once; the document opened; a page loaded, drawn onto
// a white RGB pixmap of the size asked and dropped), so that a call in this process is compared with a
// call in this process and not with a whole program's start.
#pragma once

#include <mupdf/fitz.h>

#include <string>

class MupdfPeerDocument {
public:
    explicit MupdfPeerDocument(const std::string& path) {
        if (!Context())
            return;
        fz_try(Context()) {
            document = fz_open_document(Context(), path.c_str());
            pages = fz_count_pages(Context(), document);
        }
        fz_catch(Context()) {
            document = nullptr;
        }
    }
    ~MupdfPeerDocument() {
        if (document)
            fz_drop_document(Context(), document);
    }
    MupdfPeerDocument(const MupdfPeerDocument&) = delete;
    MupdfPeerDocument& operator=(const MupdfPeerDocument&) = delete;

    bool Opened() const { return document != nullptr; }
    int Pages() const { return pages; }

    // Draws page index (from 0) at w x h pixels; false when MuPDF refuses it.
    bool Render(int index, int w, int h) {
        fz_context* ctx = Context();
        if (!document)
            return false;
        bool ok = true;
        fz_page* page = nullptr;
        fz_pixmap* pixmap = nullptr;
        fz_device* device = nullptr;
        fz_var(page);
        fz_var(pixmap);
        fz_var(device);
        fz_try(ctx) {
            page = fz_load_page(ctx, document, index);
            const fz_rect bounds = fz_bound_page(ctx, page);
            const fz_matrix scale = fz_scale(float(w) / (bounds.x1 - bounds.x0), float(h) / (bounds.y1 - bounds.y0));
            pixmap = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0);
            fz_clear_pixmap_with_value(ctx, pixmap, 0xFF);
            device = fz_new_draw_device(ctx, fz_pre_translate(scale, -bounds.x0, -bounds.y0), pixmap);
            fz_run_page(ctx, page, device, fz_identity, nullptr);
            fz_close_device(ctx, device);
        }
        fz_always(ctx) {
            fz_drop_device(ctx, device);
            fz_drop_pixmap(ctx, pixmap);
            fz_drop_page(ctx, page);
        }
        fz_catch(ctx) {
            ok = false;
        }
        return ok;
    }

private:
    static fz_context* Context() {
        static fz_context* ctx = [] {
            fz_context* made = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
            if (made)
                fz_register_document_handlers(made);
            return made;
        }();
        return ctx;
    }
    fz_document* document = nullptr;
    int pages = 0;
};

// Opens the document and draws its pages up to limit at w x h pixels each; false when MuPDF refuses
// the document or a page.
inline bool MupdfPeerRender(const std::string& path, int w, int h, int limit) {
    MupdfPeerDocument document(path);
    bool ok = document.Opened();
    for (int i = 0; ok && i < document.Pages() && i < limit; ++i)
        ok = document.Render(i, w, h);
    return ok;
}
