import { LoaderCircle } from 'lucide-react';

import './controls.css';

/** A turning circle; decorative, so whatever shows it says what is loading. */
export function Spinner({ size = 16 }: { size?: number }) {
  return <LoaderCircle className="vl-spinner" size={size} aria-hidden="true" />;
}
