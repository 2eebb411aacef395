// fetch cannot tell how much of a request body has gone out; XMLHttpRequest can. This sends one
// request the way fetch would and hands back a Response, so the API client treats both alike.

/** How much of the request body has been sent, in bytes. */
export type UploadProgress = (loaded: number, total: number) => void;

function responseHeaders(xhr: XMLHttpRequest): Headers {
  const headers = new Headers();
  for (const line of xhr.getAllResponseHeaders().split('\r\n')) {
    const colon = line.indexOf(':');
    if (colon <= 0) continue;
    try {
      headers.append(line.slice(0, colon).trim(), line.slice(colon + 1).trim());
    } catch {
      // A header the Headers class refuses is one no caller reads.
    }
  }
  return headers;
}

// These statuses may not carry a body in a Response.
const NO_BODY = new Set([101, 204, 205, 304]);

function abortError(): DOMException {
  return new DOMException('The operation was aborted.', 'AbortError');
}

/** Sends `init` to `url` through XMLHttpRequest, reporting upload progress on the way. */
export function sendWithProgress(
  url: string,
  init: RequestInit,
  onProgress: UploadProgress,
): Promise<Response> {
  return new Promise((resolve, reject) => {
    const { signal } = init;
    if (signal?.aborted === true) {
      reject(abortError());
      return;
    }
    const xhr = new XMLHttpRequest();
    xhr.open(init.method ?? 'GET', url);
    new Headers(init.headers).forEach((value, name) => {
      xhr.setRequestHeader(name, value);
    });
    const onAbortSignal = () => {
      xhr.abort();
    };
    const settle = () => {
      signal?.removeEventListener('abort', onAbortSignal);
    };
    xhr.upload.addEventListener('progress', (event) => {
      if (event.lengthComputable) onProgress(event.loaded, event.total);
    });
    xhr.addEventListener('load', () => {
      settle();
      const status = xhr.status;
      try {
        resolve(
          new Response(NO_BODY.has(status) ? null : xhr.responseText, {
            status,
            statusText: xhr.statusText,
            headers: responseHeaders(xhr),
          }),
        );
      } catch (error) {
        // A status a Response cannot hold; the caller still gets an answer rather than a wait.
        reject(error instanceof Error ? error : new TypeError('Failed to fetch'));
      }
    });
    xhr.addEventListener('error', () => {
      settle();
      // The same failure fetch reports when nothing answers.
      reject(new TypeError('Failed to fetch'));
    });
    xhr.addEventListener('abort', () => {
      settle();
      reject(abortError());
    });
    signal?.addEventListener('abort', onAbortSignal);
    xhr.send((init.body ?? null) as XMLHttpRequestBodyInit | null);
  });
}
